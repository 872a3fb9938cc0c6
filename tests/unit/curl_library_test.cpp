// The loader of libcurl: the system's library is taken, a library it cannot use is refused with
// the reason, a read through a refused one fails as a read of an unreachable site does (in a
// process of its own, the library found by name as the program finds it), and the hold that the
// program's start puts on the first load.

#include "remote/curl_library_curl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fetch_probe_run.h"
#include "site_server.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using testsupport::Answer;
using testsupport::Listener;
using testsupport::SiteServer;
using testsupport::SiteServerOptions;

TEST(CurlLibraryTest, TakesTheSystemsLibrary) {
  const CurlLibrary library(kCurlLibraryName);
  ASSERT_NE(library.Api(), nullptr) << library.Failure();
  const curl_version_info_data* info = library.Api()->version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_GE(info->version_num, kOldestUsableCurl);
  EXPECT_EQ(SharedCurl(), &LoadedCurl());
  EXPECT_NE(SharedCurl(), nullptr);
}

TEST(CurlLibraryTest, RefusesALibraryItCannotUseAndSaysWhy) {
  struct Case {
    std::string file;
    std::string reason;
  };
  const Case cases[] = {
      {"/nonexistent/folder/libcurl.so.4", "No such file"},
      {TAVREL_INCOMPLETE_LIBCURL, "it has no curl_multi_poll"},
      {TAVREL_OLD_LIBCURL, "it is version 7.50.0, older than 7.85.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const CurlLibrary library(c.file.c_str());
    EXPECT_EQ(library.Api(), nullptr);
    EXPECT_NE(library.Failure().find(c.reason), std::string::npos) << library.Failure();
  }
}

// The stand-ins come first on the loader's path of a process of its own: every read gives the
// empty text and sends nothing, the operator learns why once, and the process ends normally.
TEST(CurlLibraryTest, ReadsThroughALibraryThatCannotBeUsedFailAsReadsOfAnUnreachableSite) {
  SiteServerOptions options;
  options.listeners = {Listener{"127.0.0.1", 0, {}, false}};
  SiteServer server(options);
  server.SetAnswer("/eyy/biaoti.txt", Answer::Text("title"));
  const std::string address = server.BaseUrl(0) + "/eyy/biaoti.txt";
  struct Case {
    const char* library;
    const char* reason;
  };
  const Case cases[] = {
      {TAVREL_INCOMPLETE_LIBCURL, "it has no curl_multi_poll"},
      {TAVREL_OLD_LIBCURL, "it is version 7.50.0, older than 7.85.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    const std::string folder = std::filesystem::path(c.library).parent_path().string();
    const ProbeRun run = RunProbe({address, address}, "1", {"LD_LIBRARY_PATH=" + folder});
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.stdout_text, "0\n0\n");
    const std::string refusal = std::string("tavrel: libcurl.so.4 cannot be used, so the site's files are not read: ");
    const std::size_t first = run.stderr_text.find(refusal);
    ASSERT_NE(first, std::string::npos) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find(c.reason, first), std::string::npos) << run.stderr_text;
    EXPECT_EQ(run.stderr_text.find(refusal, first + 1), std::string::npos) << "told more than once";
    const std::string failed = "biaoti.txt: failed (no HTTP client could be made)";
    const std::size_t read = run.stderr_text.find(failed);
    ASSERT_NE(read, std::string::npos) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find(failed, read + 1), std::string::npos) << run.stderr_text;
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(CurlLoadHoldTest, ALoadWaitsForTheHoldsReleaseExceptOnTheHoldersThread) {
  CurlLoadHold hold;
  // The holder's own thread never waits for itself.
  const auto started = std::chrono::steady_clock::now();
  WaitWhileCurlLoadHeld();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kLongestLoadHold / 2);

  std::atomic<bool> through{false};
  std::thread reader([&through] {
    WaitWhileCurlLoadHeld();
    through = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(through) << "went ahead while held";
  hold.Release();
  reader.join();
  EXPECT_TRUE(through);
}

TEST(CurlLoadHoldTest, AHoldNeverReleasedHoldsALoadNoLongerThanItsBound) {
  CurlLoadHold hold;
  std::chrono::steady_clock::duration waited{};
  std::thread reader([&waited] {
    const auto started = std::chrono::steady_clock::now();
    WaitWhileCurlLoadHeld();
    waited = std::chrono::steady_clock::now() - started;
  });
  reader.join();
  EXPECT_GE(waited, kLongestLoadHold - 50ms);
}

TEST(CurlLoadHoldTest, EveryHoldMustBeReleased) {
  auto first = std::make_unique<CurlLoadHold>();
  CurlLoadHold second;
  first.reset();  // the destructor releases it
  std::atomic<bool> through{false};
  std::thread reader([&through] {
    WaitWhileCurlLoadHeld();
    through = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(through) << "went ahead while the second hold was held";
  second.Release();
  second.Release();  // a second release changes nothing
  reader.join();
  EXPECT_TRUE(through);
}

}  // namespace
}  // namespace tavrel
