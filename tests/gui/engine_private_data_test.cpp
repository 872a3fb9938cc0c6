// The engine's data and cache folders are the user's alone: made 0700 before the engine
// writes cookies into them, and tightened when an earlier run left them open.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "window_fixture.h"

namespace tavrel::guitest {
namespace {

namespace fs = std::filesystem;
using testsupport::Answer;

unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

TEST(EnginePrivateData, FoldersAreMadeAndKeptPrivate) {
  const fs::path data = fs::path(g_get_user_data_dir()) / "tavrel";
  const fs::path cache = fs::path(g_get_user_cache_dir()) / "tavrel";
  auto server = StartSite();
  Answer login = Answer::Text("<title>in</title>");
  login.headers = {{"Content-Type", "text/html"}, {"Set-Cookie", "session=secret; Max-Age=3600; Path=/"}};
  server->SetAnswer("/login", login);

  // A first start, with nothing there yet, under the usual umask.
  std::error_code ec;
  fs::remove_all(data, ec);
  fs::remove_all(cache, ec);
  const mode_t old_umask = umask(022);
  {
    RunningWindow running(AddressesOf(*server));
    EXPECT_EQ(ModeOf(data), 0700U);
    EXPECT_EQ(ModeOf(cache), 0700U);
    running.window().SetBrowserUrl(server->BaseUrl(0) + "/login");
    WebKitWebView* view = running.window().browser()->view();
    ASSERT_TRUE(PumpUntil(
        [&] {
          const char* title = webkit_web_view_get_title(view);
          return title != nullptr && std::string(title) == "in";
        },
        20s));
    PumpUntil([&] { return fs::exists(data / "cookies.sqlite"); }, 5s);
  }
  EXPECT_TRUE(fs::exists(data / "cookies.sqlite"));
  EXPECT_EQ(ModeOf(data), 0700U) << "the engine left the folder private";
  EXPECT_EQ(ModeOf(cache), 0700U);

  // Folders that an earlier version left readable by everyone are closed at the next start.
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions(cache, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  ASSERT_EQ(ModeOf(data), 0755U);
  {
    RunningWindow running(AddressesOf(*server));
    EXPECT_EQ(ModeOf(data), 0700U);
    EXPECT_EQ(ModeOf(cache), 0700U);
  }
  umask(old_umask);
}

}  // namespace
}  // namespace tavrel::guitest
