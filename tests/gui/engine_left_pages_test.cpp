// Film after film in the program's browser, in one page process: what each film's page opened
// (its sound, its media-session connection to the desktop's session bus, through the sandbox's
// D-Bus proxy) ends with the page, so the page process's and the proxy's open descriptors stay
// where they were after the first film however many follow; the film on screen keeps its
// desktop media controls (an MPRIS player on the session bus that pauses it), and going back
// shows the page before it again, playing.

#include <gio/gio.h>
#include <glib.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine_fixture.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "window_fixture.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using guitest::PulseServer;
using guitest::RunningWindow;
using testsupport::Answer;
using testsupport::SiteServer;
using testsupport::SiteServerOptions;
namespace fs = std::filesystem;

constexpr char kMprisPrefix[] = "org.mpris.MediaPlayer2.";
constexpr char kMprisPath[] = "/org/mpris/MediaPlayer2";
constexpr char kMprisPlayer[] = "org.mpris.MediaPlayer2.Player";
constexpr int kBusCallTimeoutMs = 5000;

bool MakeFilm(const fs::path& film) {
  // Two seconds of a test picture with a tone: the page's film has sound, as the site's have.
  const char* argv[] = {"ffmpeg",
                        "-hide_banner",
                        "-loglevel",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc=size=160x120:rate=15",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=440:sample_rate=48000",
                        "-t",
                        "2",
                        "-c:v",
                        "libvpx",
                        "-b:v",
                        "100k",
                        "-deadline",
                        "realtime",
                        "-c:a",
                        "libvorbis",
                        film.c_str(),
                        nullptr};
  gint status = 0;
  const gboolean ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                    nullptr, nullptr, &status, nullptr);
  return ran && g_spawn_check_wait_status(status, nullptr) && fs::exists(film);
}

// A looping film that starts by itself; the title tells the visit ("?3" -> "3 playing") and
// whether the film plays or was paused.
constexpr char kFilmPage[] =
    "<html><head><title>loading</title></head><body style='margin:0'>"
    "<video id=v src='/film.webm' autoplay loop playsinline width=160 height=120></video><script>"
    "const visit = location.search.slice(1);"
    "v.onplaying = () => { document.title = visit + ' playing'; };"
    "v.onpause = () => { document.title = visit + ' paused'; };"
    "</script></body></html>";

std::optional<std::size_t> OpenDescriptors(pid_t pid) {
  std::error_code ec;
  std::size_t count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
    ++count;
  }
  if (ec) return std::nullopt;
  return count;
}

// The one process of that name the engine runs for this test, or -1.
pid_t OnlyEngineProcess(const std::string& name) {
  const std::vector<pid_t> found = enginetest::EngineProcesses(name);
  return found.size() == 1 ? found.front() : -1;
}

struct Figures {
  pid_t page_process = -1;
  pid_t bus_proxy = -1;
  std::size_t page_process_descriptors = 0;
  std::size_t bus_proxy_descriptors = 0;
};

::testing::AssertionResult TakeFigures(Figures& figures) {
  figures.page_process = OnlyEngineProcess("WebKitWebProcess");
  figures.bus_proxy = OnlyEngineProcess("xdg-dbus-proxy");
  if (figures.page_process < 0 || figures.bus_proxy < 0) {
    return ::testing::AssertionFailure() << "not exactly one page process and one D-Bus proxy";
  }
  const std::optional<std::size_t> page = OpenDescriptors(figures.page_process);
  const std::optional<std::size_t> proxy = OpenDescriptors(figures.bus_proxy);
  if (!page || !proxy) return ::testing::AssertionFailure() << "the descriptors could not be read";
  figures.page_process_descriptors = *page;
  figures.bus_proxy_descriptors = *proxy;
  return ::testing::AssertionSuccess();
}

// The names of the desktop's media players on the session bus.
std::vector<std::string> MediaPlayers(GDBusConnection* bus) {
  std::vector<std::string> players;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    ADD_FAILURE() << "ListNames: " << error->message;
    g_error_free(error);
    return players;
  }
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const gchar* name = nullptr;
  while (g_variant_iter_loop(names, "&s", &name)) {
    if (g_str_has_prefix(name, kMprisPrefix)) players.emplace_back(name);
  }
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return players;
}

std::string PlaybackStatus(GDBusConnection* bus, const std::string& player) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, player.c_str(), kMprisPath, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", kMprisPlayer, "PlaybackStatus"), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    return "error: " + message;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string status = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "?";
  g_variant_unref(value);
  g_variant_unref(reply);
  return status;
}

bool CallPlayer(GDBusConnection* bus, const std::string& player, const char* method) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, player.c_str(), kMprisPath, kMprisPlayer, method, nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

class LeftFilmPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const GCharOwned ffmpeg(g_find_program_in_path("ffmpeg"));
    if (ffmpeg == nullptr) GTEST_SKIP() << "ffmpeg is not installed, so no test film can be made";
    if (!PulseServer::Installed()) GTEST_SKIP() << "pulseaudio is not installed, so no sound can be played";
    if (!g_file_test("/usr/bin/bwrap", G_FILE_TEST_IS_EXECUTABLE) ||
        !g_file_test("/usr/bin/xdg-dbus-proxy", G_FILE_TEST_IS_EXECUTABLE)) {
      GTEST_SKIP() << "bubblewrap or xdg-dbus-proxy is missing, so the engine runs no bus proxy";
    }
    root_ = fs::path(g_get_home_dir()) / "left-pages-site";
    fs::create_directories(root_);
    ASSERT_TRUE(MakeFilm(root_ / "film.webm"));
    ASSERT_TRUE(g_file_set_contents((root_ / "film.html").c_str(), kFilmPage, -1, nullptr));
    sound_ = std::make_unique<PulseServer>();
    SiteServerOptions options;
    options.root = root_;
    server_ = std::make_unique<SiteServer>(options);
    server_->SetAnswer("/", Answer::Text("<html><head><title>Home</title></head><body>home</body></html>"));
    GError* error = nullptr;
    bus_ = GObjectRef<GDBusConnection>::Adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    ASSERT_NE(bus_.get(), nullptr) << error->message;
  }

  void TearDown() override {
    enginetest::DestroyStrayToplevels();
    running_.reset();
    server_.reset();
    sound_.reset();
  }

  std::string FilmAddress(int visit) const {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + "/film.html?" + std::to_string(visit);
  }

  WebKitWebView* StartWindow() {
    const std::string base = "http://127.0.0.1:" + std::to_string(server_->Port());
    running_ = std::make_unique<RunningWindow>(SiteAddresses{base, base, base + "/forum/"});
    return running_->window().browser()->view();
  }

  // The program sends its browser to the visit's film page, as a site button does.
  ::testing::AssertionResult ShowFilm(WebKitWebView* view, int visit) {
    running_->window().SetBrowserUrl(FilmAddress(visit));
    return enginetest::WaitForTitle(view, std::to_string(visit) + " playing");
  }

  fs::path root_;
  std::unique_ptr<PulseServer> sound_;
  std::unique_ptr<SiteServer> server_;
  std::unique_ptr<RunningWindow> running_;
  GObjectRef<GDBusConnection> bus_;
};

TEST_F(LeftFilmPagesTest, FilmAfterFilmLeavesNoDescriptorsBehindAndTheFilmOnScreenKeepsItsControls) {
  WebKitWebView* view = StartWindow();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(ShowFilm(view, 1));
  enginetest::PumpFor(500ms);
  Figures first;
  ASSERT_TRUE(TakeFigures(first));

  // Each page that went left one descriptor in the page process and two in the proxy behind.
  constexpr int kFilms = 8;
  for (int visit = 2; visit <= kFilms; ++visit) ASSERT_TRUE(ShowFilm(view, visit));
  enginetest::PumpFor(500ms);
  Figures last;
  ASSERT_TRUE(TakeFigures(last));
  ASSERT_EQ(last.page_process, first.page_process) << "the films were meant to share one page process";
  ASSERT_EQ(last.bus_proxy, first.bus_proxy);
  EXPECT_TRUE(enginetest::PumpUntil([&] { return sound_->RunningStreams() >= 1; }, 10s))
      << "the film on screen is silent";
  // A little room for what a playing film holds at one moment or the next.
  constexpr std::size_t kSlack = 2;
  EXPECT_LE(last.page_process_descriptors, first.page_process_descriptors + kSlack)
      << "page process: " << first.page_process_descriptors << " open after the first film, "
      << last.page_process_descriptors << " after " << kFilms;
  EXPECT_LE(last.bus_proxy_descriptors, first.bus_proxy_descriptors + kSlack)
      << "D-Bus proxy: " << first.bus_proxy_descriptors << " open after the first film, " << last.bus_proxy_descriptors
      << " after " << kFilms;

  // The film on screen is the desktop's one media player, and the desktop's Pause pauses it.
  const std::vector<std::string> players = MediaPlayers(bus_.get());
  ASSERT_EQ(players.size(), 1u) << "media players on the session bus";
  EXPECT_EQ(PlaybackStatus(bus_.get(), players.front()), "Playing");
  ASSERT_TRUE(CallPlayer(bus_.get(), players.front(), "Pause"));
  EXPECT_TRUE(enginetest::WaitForTitle(view, std::to_string(kFilms) + " paused"));
  EXPECT_TRUE(enginetest::PumpUntil([&] { return PlaybackStatus(bus_.get(), players.front()) == "Paused"; }, 5s));

  // Back: the page before shows again and its film starts again, with its controls.
  webkit_web_view_go_back(view);
  ASSERT_TRUE(enginetest::WaitForTitle(view, std::to_string(kFilms - 1) + " playing"));
  EXPECT_TRUE(enginetest::PumpUntil(
      [&] {
        const std::vector<std::string> now = MediaPlayers(bus_.get());
        return now.size() == 1 && PlaybackStatus(bus_.get(), now.front()) == "Playing";
      },
      5s));
}

}  // namespace
}  // namespace tavrel
