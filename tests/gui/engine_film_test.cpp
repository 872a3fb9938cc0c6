// Films on the site's pages: they start by themselves with their sound (into a real PulseAudio
// server with a null sink), pages of any other host stay still as the engine's default has it,
// and while a film plays or a page is fullscreen the desktop's screen saver (a stand-in on the
// test's session bus) is asked to keep the screen awake, and is released at the right moment.

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/popup_window_gtk.h"
#include "engine/films/website_policies_gtk.h"
#include "engine_fixture.h"
#include "screen_saver_stand_in_fixture.h"
#include "window_fixture.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using guitest::ChildProcess;
using guitest::PulseServer;
using guitest::RunningWindow;
using guitest::ScreenSaverStandIn;
using testsupport::Answer;
using testsupport::Listener;
using testsupport::SiteServer;
using testsupport::SiteServerOptions;
namespace fs = std::filesystem;

const std::string kInhibit =
    "Inhibit(\"tavrel\", \"\xe6\xad\xa3\xe5\x9c\xa8\xe6\x92\xad\xe6\x94\xbe\xe5\xbd\xb1\xe7\x89\x87\") -> ";

TEST(SoundAutoplayHostsTest, OnlyTheSitesOwnHostsExactlyAndInAnyCase) {
  const SoundAutoplayHosts hosts(
      SiteAddresses{"http://Films.Example", "https://second.example:8443", "http://bbs.example/forum/"});
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"http://films.example/", true},
      {"http://FILMS.EXAMPLE/play?id=1", true},
      {"https://films.example:8080/x.html", true},  // the host counts, not scheme or port
      {"http://second.example/mima.html", true},
      {"http://bbs.example/thread/7", true},
      {"http://films.example.evil.test/", false},
      {"http://evilfilms.example/", false},
      {"http://evil.test/films.example/", false},
      {"http://films.example@evil.test/", false},
      {"http://evil.test/?next=http://films.example/", false},
      {"http://example/", false},
      {"file:///films.example/index.html", false},
      {"about:blank", false},
      {"", false},
      {"not an address", false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(hosts.Allows(test.uri), test.allowed) << test.uri;
  }
  EXPECT_FALSE(SoundAutoplayHosts().Allows("http://films.example/"));
}

// Runs ffmpeg with an argument list (never a shell); true when it made the file.
bool RunFfmpeg(std::vector<std::string> arguments, const fs::path& made) {
  arguments.insert(arguments.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  gint status = 0;
  const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                    nullptr, &status, nullptr);
  return ran && g_spawn_check_wait_status(status, nullptr) && fs::exists(made);
}

// A page with a film that asks to start by itself with its sound, and tells through its title
// whether it plays, was paused, or was refused.
std::string FilmPage(const std::string& extra_script = "") {
  return "<html><head><title>loading</title></head><body style='margin:0'>"
         "<video id=v src='/film.webm' autoplay loop playsinline width=320 height=240></video><script>"
         // A query names the visit ("?2" -> "2 playing"), so that a test never reads the last
         // page's title while the next one loads.
         "const visit = location.search.slice(1);"
         "const say = text => { document.title = visit ? visit + ' ' + text : text; };"
         "let played = false;"
         "v.onplaying = () => { played = true; say('playing'); };"
         // The engine also reports a pause when it keeps a film from starting.
         "v.onpause = () => { if (played) say('paused'); };"
         "v.onerror = () => { say('error ' + (v.error ? v.error.code : '?')); };"
         "v.play().catch(e => { if (v.paused) say('refused ' + e.name); });" +
         extra_script + "</script></body></html>";
}

Answer Html(const std::string& body) {
  Answer answer = Answer::Text(body);
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  return answer;
}

// GTK reports a hide or a show at once; the X server's notices of it (for a hide, the unmap and
// the withdrawal's own copy of it) come later. Waits until the server has answered every request
// made so far, which puts its notices in the queue, and GDK has handled them all.
bool HandleTheServersNotices(GtkWidget* window) {
  gdk_display_sync(gtk_widget_get_display(window));
  return enginetest::PumpUntil([] { return gdk_events_pending() == FALSE; }, 10s);
}

class FilmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* ffmpeg = g_find_program_in_path("ffmpeg");
    const bool has_ffmpeg = ffmpeg != nullptr;
    g_free(ffmpeg);
    if (!has_ffmpeg) GTEST_SKIP() << "ffmpeg is not installed, so no test film can be made";
    if (!PulseServer::Installed()) GTEST_SKIP() << "pulseaudio is not installed, so no sound can be played";
    root_ = fs::path(g_get_home_dir()) / "film-site";
    fs::create_directories(root_);
    // Three seconds of a test picture with a 440 Hz tone, as small as the engine takes it.
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=15", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000", "-t", "3", "-c:v", "libvpx", "-b:v", "100k",
                           "-deadline", "realtime", "-c:a", "libvorbis", (root_ / "film.webm").string()},
                          root_ / "film.webm"));
    sound_ = std::make_unique<PulseServer>();

    // 127.0.0.1 is the site, .2 its second host, .3 the forum's host; .4 is some other site.
    SiteServerOptions options;
    options.root = root_;
    options.listeners.clear();
    for (const char* host : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
      options.listeners.push_back(Listener{host, 0, {}, false});
    }
    server_ = std::make_unique<SiteServer>(options);
    server_->SetAnswer("/", Html("<html><head><title>Home</title></head><body>home</body></html>"));
    // Files rather than scripted answers, so that they are served whatever the query.
    WritePage("film.html", FilmPage());
    WritePage("still.html",
              "<html><head><title>still</title></head><body style='margin:0'>"
              "<div id=d style='position:fixed;left:0;top:0;width:100%;height:100%;background:#123' "
              "onclick='d.requestFullscreen()'></div><script>"
              "document.onfullscreenchange = () => {"
              "  document.title = document.fullscreenElement ? 'in fullscreen' : 'out of fullscreen'; };"
              "</script></body></html>");
    WritePage("opener.html",
              "<html><head><title>opener</title></head><body style='margin:0'>"
              "<a id=l href='/film.html' target='_blank' style='position:fixed;left:0;top:0;"
              "width:100%;height:100%;display:block'>film</a><script>"
              "l.href = new URLSearchParams(location.search).get('to') || '/film.html';"
              "</script></body></html>");
  }

  // A film with sound, a place to click for fullscreen (left) and a link to a pop-up (right).
  void WriteFilmWithControls() const {
    WritePage("controls.html",
              "<html><head><title>loading</title></head><body style='margin:0'>"
              "<video id=v src='/film.webm' autoplay loop playsinline width=320 height=240></video>"
              "<div style='position:fixed;left:0;top:0;width:50%;height:100%' "
              "onclick='v.requestFullscreen()'></div>"
              "<a href='/film.html' target='_blank' style='position:fixed;right:0;top:0;width:50%;height:100%'></a>"
              "<script>v.onplaying = () => { document.title = 'playing'; };</script></body></html>");
  }

  void WritePage(const char* name, const std::string& html) const {
    ASSERT_TRUE(g_file_set_contents((root_ / name).c_str(), html.c_str(), -1, nullptr));
  }

  void TearDown() override {
    enginetest::DestroyStrayToplevels();
    running_.reset();
    server_.reset();
    sound_.reset();
  }

  std::string Base(int host) const {
    return "http://127.0.0." + std::to_string(host) + ":" + std::to_string(server_->Port());
  }
  SiteAddresses Sites() const { return SiteAddresses{Base(1), Base(2), Base(3) + "/forum/"}; }

  WebKitWebView* StartWindow() {
    running_ = std::make_unique<RunningWindow>(Sites());
    return running_->window().browser()->view();
  }

  static std::optional<double> Number(WebKitWebView* view, const std::string& script) {
    struct Result {
      bool done = false;
      std::optional<double> value;
    } result;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* async, gpointer data) {
          auto* out = static_cast<Result*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, nullptr);
          if (value != nullptr) {
            if (jsc_value_is_number(value) || jsc_value_is_boolean(value)) out->value = jsc_value_to_double(value);
            g_object_unref(value);
          }
          out->done = true;
        },
        &result);
    enginetest::PumpUntil([&] { return result.done; }, 10s);
    return result.value;
  }
  static void Script(WebKitWebView* view, const char* script) {
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Waits until the film page (of that visit) has either started or been refused, and gives
  // its title without the visit.
  static std::string Outcome(WebKitWebView* view, const std::string& visit = "") {
    const std::string prefix = visit.empty() ? "" : visit + " ";
    std::string outcome;
    enginetest::PumpUntil(
        [&] {
          const std::string title = enginetest::TitleOf(view);
          if (title.rfind(prefix, 0) != 0) return false;
          outcome = title.substr(prefix.size());
          return outcome == "playing" || outcome.rfind("refused", 0) == 0 || outcome.rfind("error", 0) == 0;
        },
        30s);
    return outcome;
  }

  // The film plays with its sound on, its time moves on, and the sound server really gets it.
  void ExpectPlaysWithSound(WebKitWebView* view, const std::string& visit = "") {
    ASSERT_EQ(Outcome(view, visit), "playing");
    EXPECT_EQ(Number(view, "v.muted ? 1 : 0"), 0.0);
    EXPECT_EQ(Number(view, "v.volume"), 1.0);
    EXPECT_TRUE(enginetest::PumpUntil([&] { return Number(view, "v.currentTime").value_or(0) > 0.5; }, 20s))
        << "the film reported playing but its time did not move";
    EXPECT_TRUE(enginetest::PumpUntil([&] { return sound_->RunningStreams() >= 1; }, 10s))
        << "no sound reached the sound server";
  }

  static void ExpectStaysStill(WebKitWebView* view, const std::string& visit = "") {
    ASSERT_EQ(Outcome(view, visit), "refused NotAllowedError");
    enginetest::PumpFor(500ms);
    EXPECT_EQ(Number(view, "v.paused ? 1 : 0"), 1.0);
    EXPECT_EQ(Number(view, "v.currentTime"), 0.0);
  }

  fs::path root_;
  std::unique_ptr<PulseServer> sound_;
  std::unique_ptr<SiteServer> server_;
  std::unique_ptr<RunningWindow> running_;
};

TEST_F(FilmTest, TheSitesPagesStartFilmsWithSoundOtherHostsStayStill) {
  WebKitWebView* view = StartWindow();
  ASSERT_NE(view, nullptr);
  struct Case {
    int host;
    bool with_sound;
  };
  // In one view, one after the other: a permission given to a page of the site does not carry
  // over to the next page of another host.
  const Case cases[] = {{1, true}, {4, false}, {2, true}, {3, true}, {4, false}};
  int visit = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE("host 127.0.0." + std::to_string(test.host));
    const std::string tag = std::to_string(++visit);
    running_->window().SetBrowserUrl(Base(test.host) + "/film.html?" + tag);
    if (test.with_sound) {
      ExpectPlaysWithSound(view, tag);
    } else {
      ExpectStaysStill(view, tag);
    }
  }
}

TEST_F(FilmTest, PopUpsFollowTheSameRuleAndClosingOneWhilePlayingReleasesTheScreen) {
  ScreenSaverStandIn stand_in;
  ASSERT_TRUE(stand_in.ready());
  WebKitWebView* view = StartWindow();
  ASSERT_NE(view, nullptr);
  struct Case {
    std::string opener;
    bool with_sound;
  };
  // The pop-up's own page decides, not the page that opened it.
  const Case cases[] = {
      {Base(1) + "/opener.html", true},
      {Base(1) + "/opener.html?to=" + Base(4) + "/film.html", false},
      {Base(4) + "/opener.html?to=" + Base(2) + "/film.html", true},
  };
  std::size_t calls = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.opener);
    running_->window().SetBrowserUrl(test.opener);
    ASSERT_TRUE(enginetest::PumpUntil([&] { return enginetest::TitleOf(view) == "opener"; }));
    enginetest::PumpFor(100ms);
    enginetest::ClickViewAt(view, 300, 150);
    ASSERT_TRUE(enginetest::PumpUntil([] { return enginetest::ToplevelsNamed(kPopupWindowName).size() == 1; }));
    GtkWindow* popup = enginetest::ToplevelsNamed(kPopupWindowName).front();
    WebKitWebView* film = enginetest::ViewIn(popup);
    ASSERT_NE(film, nullptr);
    if (!test.with_sound) {
      ExpectStaysStill(film);
      EXPECT_EQ(stand_in.calls().size(), calls) << stand_in.Transcript();
      gtk_window_close(popup);
      ASSERT_TRUE(enginetest::PumpUntil([] { return enginetest::ToplevelsNamed(kPopupWindowName).empty(); }));
      continue;
    }
    ExpectPlaysWithSound(film);
    ASSERT_TRUE(stand_in.WaitForCalls(calls + 1)) << stand_in.Transcript();
    EXPECT_EQ(stand_in.calls().back(), kInhibit + std::to_string(calls / 2 + 1));
    gtk_window_close(popup);
    ASSERT_TRUE(stand_in.WaitForCalls(calls + 2)) << stand_in.Transcript();
    EXPECT_EQ(stand_in.calls().back(), "UnInhibit(" + std::to_string(calls / 2 + 1) + ")");
    // The page lets go of the screen before its window is gone: the next case's pop-up must
    // not be taken for this one.
    ASSERT_TRUE(enginetest::PumpUntil([] { return enginetest::ToplevelsNamed(kPopupWindowName).empty(); }));
    calls += 2;
  }
  enginetest::PumpFor(300ms);
  EXPECT_EQ(stand_in.calls().size(), 4U) << stand_in.Transcript();
  EXPECT_EQ(stand_in.held(), 0U);
  std::printf("stand-in recorded (pop-ups): %s\n", stand_in.Transcript().c_str());
}

TEST_F(FilmTest, SoundKeepsTheScreenAwakeWhileTheWindowShowsIt) {
  ScreenSaverStandIn stand_in;
  ASSERT_TRUE(stand_in.ready());
  WebKitWebView* view = StartWindow();
  ASSERT_NE(view, nullptr);
  GtkWidget* window = GTK_WIDGET(running_->window().window());
  running_->window().SetBrowserUrl(Base(1) + "/film.html");
  ExpectPlaysWithSound(view);
  ASSERT_TRUE(stand_in.WaitForCalls(1)) << stand_in.Transcript();
  EXPECT_EQ(stand_in.calls()[0], kInhibit + "1");

  Script(view, "v.pause()");
  ASSERT_TRUE(stand_in.WaitForCalls(2)) << "paused: " << stand_in.Transcript();
  EXPECT_EQ(stand_in.calls()[1], "UnInhibit(1)");

  Script(view, "v.play()");
  ASSERT_TRUE(stand_in.WaitForCalls(3)) << "playing again: " << stand_in.Transcript();
  EXPECT_EQ(stand_in.calls()[2], kInhibit + "2");

  // Sound from a window nobody sees keeps nothing awake. Without a window manager, GDK takes an
  // unmap notice that arrives after the window was shown again for a minimise; a user cannot
  // show a window again that fast, so each step waits for the server's notices of the last.
  gtk_widget_hide(window);
  ASSERT_TRUE(stand_in.WaitForCalls(4)) << "hidden: " << stand_in.Transcript();
  EXPECT_EQ(stand_in.calls()[3], "UnInhibit(2)");
  EXPECT_EQ(Number(view, "v.paused ? 1 : 0"), 0.0) << "the film goes on playing while hidden";
  ASSERT_TRUE(HandleTheServersNotices(window));
  gtk_widget_show(window);
  ASSERT_TRUE(stand_in.WaitForCalls(5)) << "shown again: " << stand_in.Transcript();
  EXPECT_EQ(stand_in.calls()[4], kInhibit + "3");
  ASSERT_TRUE(HandleTheServersNotices(window));

  // Another page: the film is gone with its page.
  running_->window().SetBrowserUrl(Base(1) + "/");
  ASSERT_TRUE(stand_in.WaitForCalls(6)) << "left the page: " << stand_in.Transcript();
  EXPECT_EQ(stand_in.calls()[5], "UnInhibit(3)");
  enginetest::PumpFor(300ms);
  EXPECT_EQ(stand_in.calls().size(), 6U) << stand_in.Transcript();
  EXPECT_EQ(stand_in.held(), 0U);
  std::printf("stand-in recorded (sound): %s\n", stand_in.Transcript().c_str());
}

TEST_F(FilmTest, FullscreenKeepsTheScreenAwakeUntilItEnds) {
  ScreenSaverStandIn stand_in;
  ASSERT_TRUE(stand_in.ready());
  WebKitWebView* view = StartWindow();
  ASSERT_NE(view, nullptr);
  // A page without sound, of a host that is not the site's: fullscreen alone counts.
  for (const int host : {4, 1}) {
    SCOPED_TRACE("host 127.0.0." + std::to_string(host));
    const std::size_t before = stand_in.calls().size();
    running_->window().SetBrowserUrl(Base(host) + "/still.html");
    ASSERT_TRUE(enginetest::PumpUntil([&] {
      const char* uri = webkit_web_view_get_uri(view);
      return uri != nullptr && uri == Base(host) + "/still.html" && enginetest::TitleOf(view) == "still";
    }));
    enginetest::PumpFor(200ms);
    EXPECT_EQ(stand_in.calls().size(), before) << "a still page asks for nothing";
    enginetest::ClickViewAt(view, 300, 150);
    ASSERT_TRUE(enginetest::PumpUntil([&] { return enginetest::TitleOf(view) == "in fullscreen"; }));
    ASSERT_TRUE(stand_in.WaitForCalls(before + 1)) << stand_in.Transcript();
    EXPECT_EQ(stand_in.calls().back(), kInhibit + std::to_string(before / 2 + 1));
    Script(view, "document.exitFullscreen()");
    ASSERT_TRUE(enginetest::PumpUntil([&] { return enginetest::TitleOf(view) == "out of fullscreen"; }));
    ASSERT_TRUE(stand_in.WaitForCalls(before + 2)) << stand_in.Transcript();
    EXPECT_EQ(stand_in.calls().back(), "UnInhibit(" + std::to_string(before / 2 + 1) + ")");
  }
  enginetest::PumpFor(300ms);
  EXPECT_EQ(stand_in.calls().size(), 4U) << stand_in.Transcript();
  std::printf("stand-in recorded (fullscreen): %s\n", stand_in.Transcript().c_str());
}

TEST_F(FilmTest, FilmsAndFullscreenOfSeveralWindowsShareOneRequest) {
  ScreenSaverStandIn stand_in;
  ASSERT_TRUE(stand_in.ready());
  WriteFilmWithControls();
  WebKitWebView* view = StartWindow();
  ASSERT_NE(view, nullptr);
  MainWindowInspector window = running_->window();
  window.SetBrowserUrl(Base(1) + "/controls.html");
  ExpectPlaysWithSound(view);
  ASSERT_TRUE(stand_in.WaitForCalls(1)) << stand_in.Transcript();

  // Fullscreen while the film plays, and back: the film still needs the screen.
  enginetest::ClickViewAt(view, 100, 150);
  ASSERT_TRUE(enginetest::PumpUntil([&] { return window.fullscreen(); }));
  Script(view, "document.exitFullscreen()");
  ASSERT_TRUE(enginetest::PumpUntil([&] { return !window.fullscreen(); }));
  enginetest::PumpFor(300ms);
  EXPECT_EQ(stand_in.calls().size(), 1U) << "fullscreen of a playing film: " << stand_in.Transcript();

  // A second film in a pop-up, then the pop-up closes while the first one goes on.
  enginetest::ClickViewAt(view, 600, 150);
  ASSERT_TRUE(enginetest::PumpUntil([] { return enginetest::ToplevelsNamed(kPopupWindowName).size() == 1; }));
  GtkWindow* popup = enginetest::ToplevelsNamed(kPopupWindowName).front();
  ExpectPlaysWithSound(enginetest::ViewIn(popup));
  // The engine mixes every film's sound into one stream to the sound server.
  enginetest::PumpFor(500ms);
  EXPECT_EQ(sound_->RunningStreams(), 1) << "two films, one stream";
  gtk_window_close(popup);
  ASSERT_TRUE(enginetest::PumpUntil([] { return enginetest::ToplevelsNamed(kPopupWindowName).empty(); }));
  enginetest::PumpFor(300ms);
  EXPECT_EQ(stand_in.calls().size(), 1U) << "the pop-up's film ended, the main one plays: " << stand_in.Transcript();

  Script(view, "v.pause()");
  ASSERT_TRUE(stand_in.WaitForCalls(2)) << stand_in.Transcript();
  EXPECT_EQ(stand_in.calls()[0], kInhibit + "1");
  EXPECT_EQ(stand_in.calls()[1], "UnInhibit(1)");
  std::printf("stand-in recorded (shared): %s\n", stand_in.Transcript().c_str());
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The real program in a child process on the test's display, bus and sound server, its home
// page a film of the site; ends it with Esc, as a user would.
class FilmProgram {
 public:
  FilmProgram(const SiteAddresses& sites, const std::vector<std::string>& environment)
      : child_({SelfPath(), "--tavrel-run-program", sites.SiteBase, sites.SecondSiteBase, sites.ForumPageUrl},
               environment) {}
  // A click in the middle of the browser, once the page has had time to load.
  void ClickInTheBrowser() {
    const std::optional<unsigned long> window = MainWindow();
    if (!window) return;
    enginetest::PumpFor(1500ms);
    Xdotool({"mousemove", "--window", std::to_string(*window), "357", "150", "click", "1"});
  }
  std::optional<int> CloseWithEscape() {
    const std::optional<unsigned long> window = MainWindow();
    if (!window) return std::nullopt;
    Xdotool({"windowfocus", "--sync", std::to_string(*window)});
    Xdotool({"key", "Escape"});
    return child_.Wait(20s, /*pump=*/true);
  }
  std::string Output() { return child_.Output(); }

 private:
  // The first window of the program that shows (the main window: pop-ups come later).
  std::optional<unsigned long> MainWindow() {
    if (main_window_) return main_window_;
    const std::string display = guitest::GuiEnvironment::Get()->display();
    for (int i = 0; i < 1500 && child_.running(); ++i) {
      const std::vector<unsigned long> windows = guitest::ViewableNamedToplevels(display);
      if (!windows.empty()) return main_window_ = windows.front();
      enginetest::PumpFor(10ms);
    }
    return std::nullopt;
  }
  static void Xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    guitest::RunCommand(arguments, {"DISPLAY=" + guitest::GuiEnvironment::Get()->display()});
  }

  ChildProcess child_;
  std::optional<unsigned long> main_window_;
};

TEST_F(FilmTest, TheProgramsEndReleasesTheScreen) {
  ScreenSaverStandIn stand_in;
  ASSERT_TRUE(stand_in.ready());
  struct Case {
    const char* what;
    std::string home_page;
    bool open_popup;  // the film plays in a pop-up, which is still open when the program ends
  };
  // clang-format off
  const Case cases[] = {
      {"film in the main window", FilmPage(), false},
      // Of the site's second host: the pop-up's own page decides.
      {"film in a pop-up", "<html><head><title>opener</title></head><body style='margin:0'>"
                           "<a href='" + Base(2) + "/film.html' target='_blank' style='position:fixed;left:0;top:0;"
                           "width:100%;height:100%;display:block'>film</a></body></html>", true},
  };
  // clang-format on
  std::size_t calls = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    server_->SetAnswer("/", Html(test.home_page));
    FilmProgram program(Sites(), {});
    if (test.open_popup) program.ClickInTheBrowser();
    ASSERT_TRUE(stand_in.WaitForCalls(calls + 1, 40s)) << program.Output();
    EXPECT_EQ(stand_in.calls()[calls], kInhibit + std::to_string(calls / 2 + 1));
    EXPECT_EQ(program.CloseWithEscape(), 0) << program.Output();
    ASSERT_TRUE(stand_in.WaitForCalls(calls + 2, 5s))
        << "the program ended without giving the screen back: " << stand_in.Transcript();
    EXPECT_EQ(stand_in.calls()[calls + 1], "UnInhibit(" + std::to_string(calls / 2 + 1) + ")");
    calls += 2;
  }
  EXPECT_EQ(stand_in.calls().size(), 4U) << stand_in.Transcript();
  std::printf("stand-in recorded (program end): %s\n", stand_in.Transcript().c_str());
}

TEST_F(FilmTest, WithoutAScreenSaverServiceNothingHappensAndAtMostOneLine) {
  // The film starts and stops again and again; each start would ask for the screen. Any value
  // that turns the operators' channel on turns this line on too.
  server_->SetAnswer("/",
                     Html(FilmPage("setInterval(() => { fetch('/toggle'); v.paused ? v.play() : v.pause(); }, 600);")));
  std::size_t toggles = 0;
  for (const char* setting : {"TAVREL_DEBUG=1", "TAVREL_DEBUG=yes"}) {
    SCOPED_TRACE(setting);
    FilmProgram program(Sites(), {setting});
    toggles += 6;
    ASSERT_TRUE(enginetest::PumpUntil(
        [&] {
          const auto requests = server_->Requests();
          return static_cast<std::size_t>(std::count_if(
                     requests.begin(), requests.end(), [](const auto& r) { return r.target == "/toggle"; })) >= toggles;
        },
        40s))
        << program.Output();
    EXPECT_EQ(program.CloseWithEscape(), 0) << program.Output();
    const std::string output = program.Output();
    std::size_t lines = 0;
    for (std::size_t at = output.find("tavrel: the screen may blank"); at != std::string::npos;
         at = output.find("tavrel: the screen may blank", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1U) << output;
    EXPECT_EQ(output.find("CRITICAL"), std::string::npos) << output;
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    std::printf("program output without a service (%s): %s\n", setting, output.c_str());
  }
}

}  // namespace
}  // namespace tavrel
