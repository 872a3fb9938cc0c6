// The real program on a machine without the sandbox's helpers (bubblewrap hidden in a mount
// namespace of the test's own): it still shows the site, and says once on stderr that web
// content runs without the sandbox. With the helpers it says nothing of the kind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "window_fixture.h"

namespace tavrel::guitest {
namespace {

constexpr char kNotice[] = "web content runs without the sandbox";

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool CanHideBubblewrap() {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) return false;
  return RunCommand({"unshare", "-m", "sh", "-c", "mount --bind /dev/null /usr/bin/bwrap"}) == 0;
}

TEST(EngineSandbox, WithoutItsHelpersTheProgramSaysSoOnceAndStillShowsTheSite) {
  if (!CanHideBubblewrap()) GTEST_SKIP() << "needs root, unshare and an installed bubblewrap";
  auto server = StartSite();
  const std::string display = GuiEnvironment::Get()->display();
  struct Case {
    const char* how;
    bool hide_bubblewrap;
  };
  for (const Case& c : {Case{"without bubblewrap", true}, Case{"with bubblewrap", false}}) {
    SCOPED_TRACE(c.how);
    server->ClearRequests();
    std::vector<std::string> program{SelfPath(), "--tavrel-run-program", server->BaseUrl(0), server->BaseUrl(1),
                                     server->BaseUrl(0) + "/"};
    std::vector<std::string> argv = program;
    if (c.hide_bubblewrap) {
      argv = {"unshare", "-m", "sh", "-c", "mount --bind /dev/null /usr/bin/bwrap && exec \"$@\"", "sh"};
      argv.insert(argv.end(), program.begin(), program.end());
    }
    ChildProcess child(argv, {"DISPLAY=" + display});
    // The home page reaching the server means a page process is running.
    const bool home_requested = PumpUntil(
        [&] {
          for (const auto& request : server->Requests()) {
            if (request.target == "/") return true;
          }
          return !child.running();
        },
        30s);
    EXPECT_TRUE(home_requested);
    std::vector<unsigned long> windows;
    PumpUntil(
        [&] {
          windows = ViewableNamedToplevels(display);
          return !windows.empty() || !child.running();
        },
        30s);
    ASSERT_FALSE(windows.empty()) << child.Output();
    PumpFor(300ms);
    EXPECT_EQ(Occurrences(child.Output(), kNotice), c.hide_bubblewrap ? 1U : 0U) << child.Output();
    RunCommand({"xdotool", "windowfocus", "--sync", std::to_string(windows.front())}, {"DISPLAY=" + display});
    RunCommand({"xdotool", "key", "Escape"}, {"DISPLAY=" + display});
    EXPECT_EQ(child.Wait(20s), 0) << child.Output();
    EXPECT_EQ(Occurrences(child.Output(), kNotice), c.hide_bubblewrap ? 1U : 0U) << child.Output();
  }
}

}  // namespace
}  // namespace tavrel::guitest
