// The site session against a recording front end and a scripted site: what is read, in which
// order, what each text is applied to, and when the window is built and shown; the button
// actions; clicks and closing while a read runs. The reads run on their own thread as in the
// program.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/button_actions.h"
#include "actions/catalogue.h"
#include "actions/open_in_system_browser.h"
#include "actions/populate_window.h"
#include "actions/site_session.h"
#include "window/layout.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using enum ControlId;

// The site: texts by address, and a gate that holds chosen reads until the test opens it.
class FakeSite {
 public:
  std::string Fetch(std::string_view address) {
    std::unique_lock<std::mutex> lock(mutex_);
    fetched_.emplace_back(address);
    changed_.notify_all();
    const std::string key(address);
    changed_.wait(lock, [&] { return held_.count(key) == 0; });
    auto it = texts_.find(key);
    return it == texts_.end() ? std::string() : it->second;
  }
  void Set(const std::string& address, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_[address] = std::move(text);
  }
  void Hold(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_[address] = true;
  }
  void Release(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.erase(address);
    changed_.notify_all();
  }
  std::vector<std::string> Fetched() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fetched_;
  }
  bool WaitForFetches(std::size_t count, std::chrono::milliseconds deadline = 5s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return fetched_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> texts_;
  std::map<std::string, bool> held_;
  std::vector<std::string> fetched_;
};

// Records, in order, every call the session makes of the front end and of the window.
class Recorder final : public SessionFrontEnd, public WindowOperations {
 public:
  explicit Recorder(FakeSite& site) : site_(site) {}

  SiteServices Services() {
    return SiteServices{
        [site = &site_](std::string_view address) { return site->Fetch(address); },
        [this](std::string_view address) { Add("open", address); },
    };
  }

  // SessionFrontEnd
  bool Build(std::string* error) override {
    Add("build", "");
    if (on_build) on_build();
    if (!build_succeeds) *error = "no window";
    return build_succeeds;
  }
  WindowOperations& Window() override { return *this; }
  bool PumpWhileReading(const std::function<bool()>& ended) override {
    ++pumps;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ended()) {
      if (during_read) {
        auto once = std::move(during_read);
        during_read = nullptr;
        once();
      }
      if (closed) return false;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "a read did not end";
        return false;
      }
      std::this_thread::sleep_for(1ms);
    }
    return !closed;
  }
  std::function<void()> WakeUpCall() override {
    return [] {};
  }
  void Show() override { Add("show", ""); }
  void ReleaseHeldInput() override { Add("release held input", ""); }
  int RunUntilClosed() override {
    Add("event loop", "");
    return kLoopStatus;
  }
  int ShowStartupFailure() override {
    Add("error box", "");
    return kFailedStartStatus;
  }
  // As the close box does.
  void RequestClose() { closed = true; }
  static constexpr int kLoopStatus = 7;
  static constexpr int kFailedStartStatus = 255;

  // WindowOperations
  void SetWindowTitle(std::string_view text) override { Add("title", text); }
  void SetButtonCaption(ControlId button, std::string_view text) override {
    Add(std::string("caption ") + NameOf(button), text);
  }
  void SetLabelText(ControlId label, std::string_view text) override {
    Add(std::string("label ") + NameOf(label), text);
  }
  void SetBrowserUrl(std::string_view address) override { Add("browse", address); }

  void Add(const std::string& what, std::string_view text) { calls.push_back(what + ": " + std::string(text)); }

  std::vector<std::string> calls;
  bool build_succeeds = true;
  bool closed = false;
  int pumps = 0;
  std::function<void()> on_build;
  std::function<void()> during_read;  // runs once inside the next pump, while its read is held

 private:
  FakeSite& site_;
};

// The reading thread uses the test's site: a test waits for it before its site goes.
void WaitUntilNoReadRuns(const SiteSession& session) {
  for (int i = 0; i < 5000 && session.ReadStillRunning(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(session.ReadStillRunning());
}

const SiteAddresses kSites{"http://site.test", "http://second.test", "http://forum.test/"};
const char* const kStartupFiles[] = {"/eyy/biaoti.txt", "/eyy/11.txt", "/eyy/22.txt",     "/eyy/33.txt",
                                     "/eyy/44.txt",     "/eyy/55.txt", "/eyy/gonggao.txt"};

std::vector<std::string> StartupAddresses() {
  std::vector<std::string> addresses;
  for (const char* path : kStartupFiles) addresses.push_back(kSites.SiteBase + path);
  return addresses;
}

// A session already shown, its start-up calls cleared, for the click tests.
struct ShownSession {
  ShownSession() : window(site), session(kSites, window.Services(), window) {
    std::string error;
    EXPECT_TRUE(session.Start(&error)) << error;
    site.WaitForFetches(7);
    window.calls.clear();
  }
  ~ShownSession() { WaitUntilNoReadRuns(session); }
  std::vector<std::string> ClickFetches() {
    std::vector<std::string> all = site.Fetched();
    return std::vector<std::string>(all.begin() + 7, all.end());
  }
  FakeSite site;
  Recorder window;
  SiteSession session;
};

TEST(SiteSession, StartBuildsReadsSevenFilesInOrderAppliesEachThenShows) {
  FakeSite site;
  site.Set("http://site.test/eyy/biaoti.txt", "Title\r\n");
  site.Set("http://site.test/eyy/33.txt", "<html>404</html>");
  site.Set("http://site.test/eyy/gonggao.txt", "Notice");
  Recorder window(site);
  SiteSession session(kSites, window.Services(), window);
  std::string error;
  ASSERT_TRUE(session.Start(&error)) << error;
  EXPECT_EQ(site.Fetched(), StartupAddresses());
  EXPECT_EQ(window.calls, (std::vector<std::string>{
                              "build: ",
                              "title: Title\r\n",
                              "caption 按钮1: ",
                              "caption 按钮2: ",
                              "caption 按钮3: <html>404</html>",
                              "caption 按钮4: ",
                              "caption 按钮5: ",
                              "label 标签3: Notice",
                              "show: ",
                              "release held input: ",
                          }));
  EXPECT_FALSE(session.ReadStillRunning());
}

TEST(SiteSession, ReadsBeginWhileTheWindowIsBuiltAndWaitForIt) {
  FakeSite site;
  site.Set("http://site.test/eyy/biaoti.txt", "Title");
  site.Hold("http://site.test/eyy/22.txt");
  Recorder window(site);
  bool first_read_before_build_ended = false;
  // The build lasts until the held third read has begun, so the first two have ended by then
  // and the first pump that has to wait is the third read's.
  window.on_build = [&] {
    first_read_before_build_ended = site.WaitForFetches(1);
    site.WaitForFetches(3);
  };
  // The third read waits; meanwhile the first two texts are in place, the window is hidden.
  window.during_read = [&] {
    ASSERT_TRUE(site.WaitForFetches(3));
    EXPECT_EQ(site.Fetched().size(), 3U) << "each read starts only after the one before has ended";
    EXPECT_EQ(window.calls, (std::vector<std::string>{"build: ", "title: Title", "caption 按钮1: "}));
    site.Release("http://site.test/eyy/22.txt");
  };
  SiteSession session(kSites, window.Services(), window);
  std::string error;
  ASSERT_TRUE(session.Start(&error)) << error;
  EXPECT_TRUE(first_read_before_build_ended) << "the first read began while the window was being built";
  EXPECT_EQ(site.Fetched(), StartupAddresses());
  EXPECT_EQ(window.calls.back(), "release held input: ");
}

TEST(SiteSession, AFailedBuildAppliesNothingAndShowsNothing) {
  FakeSite site;
  Recorder window(site);
  window.build_succeeds = false;
  SiteSession session(kSites, window.Services(), window);
  std::string error;
  EXPECT_FALSE(session.Start(&error));
  EXPECT_EQ(error, "no window");
  EXPECT_EQ(window.calls, std::vector<std::string>{"build: "});
  WaitUntilNoReadRuns(session);
}

struct ActionCase {
  ControlId button;
  std::vector<std::string> fetched;
  std::vector<std::string> calls;
};

// The whole run: start, the event loop, the end; a failed start names its reason to the
// operators whether or not their channel is on.
TEST(SiteSession, RunStartsRunsTheLoopOrShowsTheFailureWithItsReason) {
  struct Case {
    const char* what;
    bool build_succeeds;
    int status;
    std::vector<std::string> last_calls;
    const char* operator_line;  // on stderr; "" for none
  };
  // clang-format off
  const Case cases[] = {
      {"built", true, Recorder::kLoopStatus, {"show: ", "release held input: ", "event loop: "}, ""},
      {"not built", false, Recorder::kFailedStartStatus, {"build: ", "error box: "},
       "tavrel: the start-up window could not be loaded: no window\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    FakeSite site;
    Recorder window(site);
    window.build_succeeds = c.build_succeeds;
    SiteSession session(kSites, window.Services(), window);
    // The reads that a failed build walks away from end before the run does, or the run would
    // end this process with them.
    window.on_build = [&] {
      site.WaitForFetches(7);
      WaitUntilNoReadRuns(session);
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(session.Run(), c.status) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.operator_line) << c.what;
    ASSERT_GE(window.calls.size(), c.last_calls.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(window.calls.end() - static_cast<std::ptrdiff_t>(c.last_calls.size()),
                                       window.calls.end()),
              c.last_calls)
        << c.what;
  }
}

TEST(SiteSession, EachButtonDoesItsJob) {
  // clang-format off
  const ActionCase cases[] = {
      {Button1, {"http://site.test/eyy/wangzhi1.txt"}, {"browse: http://site.test/one.html\r\n", "release held input: "}},
      {Button2, {"http://site.test/eyy/wangzhi2.txt"}, {"browse: ", "release held input: "}},
      {Button3, {"http://site.test/eyy/wangzhi3.txt"}, {"release held input: "}},
      {Button4, {"http://site.test/eyy/wangzhi4.txt"}, {"browse: ", "release held input: "}},
      {Button5, {"http://site.test/eyy/wangzhi5.txt"}, {"browse: HTTPS://five.test/", "release held input: "}},
      {Button6, {"http://site.test/wangzhi.txt"}, {"open: http://more.test/", "release held input: "}},
      {Button7, {}, {"open: http://forum.test/", "release held input: "}},
      {Button8, {}, {"browse: http://second.test/mima.html", "release held input: "}},
      {Label1, {}, {"release held input: "}},
      {Browser, {}, {"release held input: "}},
  };
  // clang-format on
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(NameOf(c.button));
    ShownSession shown;
    shown.site.Set("http://site.test/eyy/wangzhi1.txt", "http://site.test/one.html\r\n");
    shown.site.Set("http://site.test/eyy/wangzhi3.txt", "javascript:alert(1)");  // not for the browser
    shown.site.Set("http://site.test/eyy/wangzhi5.txt", "HTTPS://five.test/");
    shown.site.Set("http://site.test/wangzhi.txt", "http://more.test/");
    shown.session.Clicked(c.button);
    EXPECT_EQ(shown.ClickFetches(), c.fetched);
    EXPECT_EQ(shown.window.calls, c.calls);
    EXPECT_EQ(shown.window.pumps - 7, static_cast<int>(c.fetched.size())) << "the loop runs during each read";
  }
}

TEST(SiteSession, EveryClickReadsAnew) {
  ShownSession shown;
  shown.site.Set("http://site.test/eyy/wangzhi2.txt", "http://a.test/");
  shown.session.Clicked(Button2);
  shown.site.Set("http://site.test/eyy/wangzhi2.txt", "http://b.test/");
  shown.session.Clicked(Button2);
  EXPECT_EQ(shown.ClickFetches(),
            (std::vector<std::string>{"http://site.test/eyy/wangzhi2.txt", "http://site.test/eyy/wangzhi2.txt"}));
  EXPECT_EQ(shown.window.calls, (std::vector<std::string>{"browse: http://a.test/", "release held input: ",
                                                          "browse: http://b.test/", "release held input: "}));
}

TEST(SiteSession, AClickMadeDuringAReadRunsAfterItInOrder) {
  ShownSession shown;
  shown.site.Set("http://site.test/eyy/wangzhi3.txt", "http://three.test/");
  shown.site.Set("http://site.test/eyy/wangzhi5.txt", "http://five.test/");
  shown.site.Hold("http://site.test/eyy/wangzhi3.txt");
  shown.window.during_read = [&] {
    shown.session.Clicked(Button5);  // as an accessibility client's click would come
    shown.session.Clicked(Button8);
    EXPECT_TRUE(shown.window.calls.empty()) << "nothing acts before the read has ended";
    shown.site.Release("http://site.test/eyy/wangzhi3.txt");
  };
  shown.session.Clicked(Button3);
  EXPECT_EQ(shown.ClickFetches(),
            (std::vector<std::string>{"http://site.test/eyy/wangzhi3.txt", "http://site.test/eyy/wangzhi5.txt"}));
  EXPECT_EQ(shown.window.calls,
            (std::vector<std::string>{"browse: http://three.test/", "browse: http://five.test/",
                                      "browse: http://second.test/mima.html", "release held input: "}));
}

TEST(SiteSession, ClosingDuringAReadAbandonsItAndActsOnNothing) {
  ShownSession shown;
  shown.site.Set("http://site.test/wangzhi.txt", "http://more.test/");
  shown.site.Hold("http://site.test/wangzhi.txt");
  shown.window.during_read = [&] {
    shown.session.Clicked(Button7);
    shown.window.RequestClose();
  };
  shown.session.Clicked(Button6);
  EXPECT_TRUE(shown.window.calls.empty()) << "neither the abandoned read's action nor a waiting click ran";
  EXPECT_TRUE(shown.session.ReadStillRunning());
  shown.site.Release("http://site.test/wangzhi.txt");
  WaitUntilNoReadRuns(shown.session);
  EXPECT_TRUE(shown.window.calls.empty());
}

TEST(SiteSession, AnAbandonedReadOutlivesTheSessionSafely) {
  auto site = std::make_shared<FakeSite>();
  site->Hold("http://site.test/eyy/wangzhi1.txt");
  {
    Recorder window(*site);
    SiteServices services{[site](std::string_view address) { return site->Fetch(address); }, [](std::string_view) {}};
    SiteSession session(kSites, services, window);
    std::string error;
    ASSERT_TRUE(session.Start(&error));
    window.during_read = [&] { window.RequestClose(); };
    session.Clicked(Button1);
    EXPECT_TRUE(session.ReadStillRunning());
  }  // the session and its window are gone; the reading thread still holds what it uses
  site->Release("http://site.test/eyy/wangzhi1.txt");
  ASSERT_TRUE(site->WaitForFetches(8));
  std::this_thread::sleep_for(20ms);
}

TEST(Catalogue, ThirteenFilesAndTheirAddresses) {
  auto files = ConfigFileCatalogue();
  ASSERT_EQ(files.size(), 13u);
  EXPECT_STREQ(files[0].path, "/eyy/biaoti.txt");
  EXPECT_STREQ(files[6].path, "/eyy/gonggao.txt");
  EXPECT_STREQ(files[12].path, "/wangzhi.txt");
  for (const ConfigFile& file : files) {
    SCOPED_TRACE(file.path);
    EXPECT_EQ(FindConfigFile(file.path), &file);
    if (file.role == ConfigFileRole::ExternalPage) {
      EXPECT_EQ(std::string(file.path).rfind("/eyy/", 0), std::string::npos);
    } else {
      EXPECT_EQ(std::string(file.path).rfind("/eyy/", 0), 0u);
    }
  }
  EXPECT_EQ(ConfigFileAddress(kSites, "/eyy/33.txt"), "http://site.test/eyy/33.txt");
  EXPECT_EQ(SecondSitePageAddress(kSites), "http://second.test/mima.html");
  EXPECT_EQ(HomePageAddress(kSites), "http://site.test");
  EXPECT_EQ(FindConfigFile("/eyy/wangzhi.txt"), nullptr);
}

TEST(Catalogue, PopulationStepsAreTheSevenStartUpFiles) {
  std::vector<std::string> paths;
  for (const ConfigFile* step : PopulationSteps()) paths.emplace_back(step->path);
  EXPECT_EQ(paths, std::vector<std::string>(std::begin(kStartupFiles), std::end(kStartupFiles)));
  EXPECT_EQ(PopulationAddresses(kSites), StartupAddresses());
}

TEST(OpenInSystemBrowser, SchemeTest) {
  struct Case {
    std::string address;
    bool opens;
  };
  const Case cases[] = {
      {"http://x/", true},
      {"https://x/", true},
      {"HTTP://X/", true},
      {"HtTpS://x", true},
      {"http://x/\r\n", true},
      {"http://", true},
      {"", false},
      {" http://x", false},
      {"\xEF\xBB\xBFhttp://x", false},
      {"file:///etc/passwd", false},
      {"ftp://x", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"httpx://x", false},
      {"http:/x", false},
      {std::string("http\0://x", 9), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PassesSchemeTest(c.address), c.opens) << c.address;
  }
}

}  // namespace
}  // namespace tavrel
