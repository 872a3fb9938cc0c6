// Video in the page: WebM, MP4 (H.264/AAC) and HLS streams play, and fullscreen goes through
// the main window's hooks while the page sees a real fullscreen element.

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "site_server.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using enginetest::EngineWindow;
using enginetest::PumpFor;
using enginetest::PumpUntil;
using testsupport::SiteServer;
using testsupport::SiteServerOptions;
namespace fs = std::filesystem;

// Runs ffmpeg with an argument list (never a shell); true when it made the file.
bool RunFfmpeg(const std::vector<std::string>& arguments, const fs::path& made) {
  std::vector<char*> argv;
  std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                    nullptr, &status, &error);
  g_clear_error(&error);
  return ran && g_spawn_check_wait_status(status, nullptr) && fs::exists(made);
}

// Two-second test clips from ffmpeg's own test sources, each made the first time a test asks
// for it, with a page that tells the video's state through its title.
class MediaClips {
 public:
  static MediaClips& Get() {
    static MediaClips clips;
    return clips;
  }
  bool has_ffmpeg() const { return has_ffmpeg_; }

  // Makes the clip (once) and says whether ffmpeg could.
  bool Make(const std::string& clip) {
    auto known = made_.find(clip);
    if (known != made_.end()) return known->second;
    const std::vector<std::string> sources = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                              "-t", "2"};
    std::vector<std::string> encoding;
    if (clip == "vp8.webm") encoding = {"-c:v", "libvpx", "-b:v", "300k", "-c:a", "libvorbis"};
    if (clip == "vp9.webm") {
      encoding = {"-c:v", "libvpx-vp9", "-b:v", "300k", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"};
    }
    if (clip == "h264.mp4") {
      encoding = {"-c:v",    "libx264", "-preset", "ultrafast", "-pix_fmt",
                  "yuv420p", "-c:a",    "aac",     "-movflags", "+faststart"};
    }
    if (clip == "hls/stream.m3u8") {
      encoding = {"-c:v",
                  "libx264",
                  "-preset",
                  "ultrafast",
                  "-pix_fmt",
                  "yuv420p",
                  "-g",
                  "25",
                  "-c:a",
                  "aac",
                  "-f",
                  "hls",
                  "-hls_time",
                  "1",
                  "-hls_list_size",
                  "0",
                  "-hls_segment_filename",
                  (root_ / "hls" / "segment%d.ts").string()};
    }
    std::vector<std::string> arguments = sources;
    arguments.insert(arguments.end(), encoding.begin(), encoding.end());
    arguments.push_back((root_ / clip).string());
    const bool ok = has_ffmpeg_ && !encoding.empty() && RunFfmpeg(arguments, root_ / clip);
    made_[clip] = ok;
    if (ok) WritePage(clip);
    return ok;
  }
  const fs::path& root() const { return root_; }

  // The page of a clip: "vp8.webm" -> "vp8.webm.html", "hls/stream.m3u8" -> "hls_stream.m3u8.html".
  static std::string PageOf(std::string clip) {
    for (char& c : clip) c = c == '/' ? '_' : c;
    return clip + ".html";
  }

 private:
  MediaClips() {
    root_ = fs::path(g_get_home_dir()) / "media-clips";
    fs::create_directories(root_ / "hls");
    gchar* ffmpeg = g_find_program_in_path("ffmpeg");
    has_ffmpeg_ = ffmpeg != nullptr;
    g_free(ffmpeg);
  }
  void WritePage(const std::string& clip) const {
    const std::string page =
        "<html><head><title>loading</title></head><body style='margin:0'>"
        "<video id=v src='/" +
        clip +
        "' autoplay muted playsinline width=320 height=240></video>"
        "<button id=b style='position:fixed;left:0;top:0;width:100%;height:100%;opacity:0.01' "
        "onclick='v.requestFullscreen()'>fullscreen</button><script>"
        "v.onplaying = () => { document.title = 'playing'; };"
        "v.onerror = () => { document.title = 'error ' + (v.error ? v.error.code : '?'); };"
        "document.onfullscreenchange = () => {"
        "  document.title = document.fullscreenElement ? 'in fullscreen' : 'out of fullscreen'; };"
        "</script></body></html>";
    g_file_set_contents((root_ / PageOf(clip)).c_str(), page.c_str(), -1, nullptr);
  }

  fs::path root_;
  bool has_ffmpeg_ = false;
  std::map<std::string, bool> made_;
};

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MediaClips& clips = MediaClips::Get();
    if (!clips.has_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed, so no test clips can be made";
    SiteServerOptions options;
    options.root = clips.root();
    server_ = std::make_unique<SiteServer>(options);
    window_ = std::make_unique<EngineWindow>();
  }
  void TearDown() override {
    window_.reset();
    server_.reset();
  }

  // Loads the clip's page and waits until the video plays and its time moves on.
  void ExpectPlays(const std::string& page) {
    ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/" + page));
    ASSERT_TRUE(PumpUntil(
        [&] {
          const std::string title = enginetest::TitleOf(window_->view());
          return title == "playing" || title.rfind("error", 0) == 0;
        },
        30s))
        << "the video neither played nor failed; title: " << enginetest::TitleOf(window_->view());
    ASSERT_EQ(enginetest::TitleOf(window_->view()), "playing");
    EXPECT_TRUE(PumpUntil(
        [&] {
          auto time = window_->Run("String(document.getElementById('v').currentTime)");
          return time && std::atof(time->c_str()) > 0.3;
        },
        20s))
        << "the video reported playing but its time did not move";
  }

  std::unique_ptr<SiteServer> server_;
  std::unique_ptr<EngineWindow> window_;
};

TEST_F(MediaTest, WebmVp8VorbisPlays) {
  if (!MediaClips::Get().Make("vp8.webm")) GTEST_SKIP() << "ffmpeg could not make a VP8/Vorbis clip";
  ExpectPlays(MediaClips::PageOf("vp8.webm"));
}

TEST_F(MediaTest, WebmVp9OpusPlays) {
  if (!MediaClips::Get().Make("vp9.webm")) GTEST_SKIP() << "ffmpeg could not make a VP9/Opus clip";
  ExpectPlays(MediaClips::PageOf("vp9.webm"));
}

TEST_F(MediaTest, Mp4H264AacPlays) {
  if (!MediaClips::Get().Make("h264.mp4")) GTEST_SKIP() << "ffmpeg could not make an H.264/AAC clip (no libx264?)";
  ExpectPlays(MediaClips::PageOf("h264.mp4"));
}

// A plain <video src="....m3u8"> plays on the site's own pages, through the hls.js that the
// program gives them; elsewhere the engine has no HLS of its own and says so.
TEST_F(MediaTest, HlsStreamPlaysOnTheSitesPagesOnly) {
  if (!MediaClips::Get().Make("hls/stream.m3u8")) GTEST_SKIP() << "ffmpeg could not make an HLS stream";
  const std::string page = MediaClips::PageOf("hls/stream.m3u8");
  window_.reset();
  window_ = std::make_unique<EngineWindow>(SoundAutoplayHosts(SiteAddresses{"http://films.example", "", ""}));
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/" + page));
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(window_->view()).rfind("error", 0) == 0; }, 30s))
      << "an HLS address on another site's page: " << enginetest::TitleOf(window_->view());
  EXPECT_EQ(window_->Run("document.getElementById('v').canPlayType('application/vnd.apple.mpegurl')"), "");

  window_.reset();
  window_ = std::make_unique<EngineWindow>(SoundAutoplayHosts(SiteAddresses{server_->BaseUrl(), "", ""}));
  ExpectPlays(page);
  EXPECT_EQ(window_->Run("document.getElementById('v').canPlayType('application/vnd.apple.mpegurl')"), "maybe");
  // The page's own globals stay its own.
  EXPECT_EQ(window_->Run("typeof window.Hls"), "undefined");
}

// The site's pages, as film sites serve them: the carried player keeps to the page's own
// policy, takes playlists by what they are rather than by their address, and fetches no more
// than the page's preload lets it.
class CarriedPlayerTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    if (IsSkipped()) return;
    if (!MediaClips::Get().Make("hls/stream.m3u8")) GTEST_SKIP() << "ffmpeg could not make an HLS stream";
    window_.reset();
    window_ = std::make_unique<EngineWindow>(SoundAutoplayHosts(SiteAddresses{server_->BaseUrl(), "", ""}));
  }

  static std::string Playlist() {
    gchar* text = nullptr;
    g_file_get_contents((MediaClips::Get().root() / "hls" / "stream.m3u8").c_str(), &text, nullptr, nullptr);
    std::string playlist = text != nullptr ? text : "";
    g_free(text);
    return playlist;
  }

  // A page whose film is `video_attributes` on a <video>, with the page's own script reporting
  // through the title: "playing", or "error N" with the element's error code.
  void ServePage(const std::string& target, const std::string& video_attributes,
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
    g_file_set_contents(
        (MediaClips::Get().root() / "report.js").c_str(),
        "window.violations = [];\n"
        "document.addEventListener('securitypolicyviolation', (e) => {\n"
        "  window.violations.push(e.violatedDirective + ' ' + e.blockedURI + ' ' + e.sourceFile); });\n"
        "addEventListener('DOMContentLoaded', () => {\n"
        "  const v = document.getElementById('v');\n"
        "  v.addEventListener('playing', () => { document.title = 'playing'; });\n"
        "  v.addEventListener('error', () => { document.title = 'error ' + (v.error ? v.error.code : '?'); });\n"
        "});\n",
        -1, nullptr);
    testsupport::Answer page = testsupport::Answer::Text(
        "<html><head><title>loading</title><script src='/report.js'></script></head><body>"
        "<video id=v muted playsinline width=320 height=240 " +
        video_attributes + "></video></body></html>");
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.headers.insert(page.headers.end(), headers.begin(), headers.end());
    server_->SetAnswer(target, page);
  }

  std::size_t RequestsFor(const std::string& prefix) const {
    std::size_t count = 0;
    for (const testsupport::RecordedRequest& request : server_->Requests()) {
      if (request.target.rfind(prefix, 0) == 0) ++count;
    }
    return count;
  }
};

TEST_F(CarriedPlayerTest, AStrictContentSecurityPolicyIsNeverBrokenByTheCarriedPlayer) {
  ServePage(
      "/strict.html", "autoplay src='/hls/stream.m3u8'",
      {{"Content-Security-Policy",
        "default-src 'self'; script-src 'self'; worker-src 'self'; media-src 'self' blob:; report-uri /csp-report"}});
  ExpectPlays("strict.html");
  PumpFor(500ms);
  EXPECT_EQ(window_->Run("window.violations.join('; ')"), "");
  EXPECT_EQ(RequestsFor("/csp-report"), 0u) << "the page's report address was sent a violation";
}

// An address that does not look like a playlist plays when its answer is one, by its type or
// by its first bytes; one that is none fails as it would anyway, and the page hears it once.
TEST_F(CarriedPlayerTest, APlaylistIsKnownByItsTypeOrItsFirstBytesWhateverItsAddress) {
  struct Case {
    const char* name;
    const char* content_type;
    bool playlist_body;
    const char* expected_title;
  };
  const Case cases[] = {
      {"apple type", "application/vnd.apple.mpegurl", true, "playing"},
      {"x- type", "application/x-mpegURL; charset=utf-8", true, "playing"},
      {"first bytes under another type", "application/octet-stream", true, "playing"},
      {"no playlist at all", "application/octet-stream", false, "error 4"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = "/hls/play?id=" + std::to_string(++id);
    testsupport::Answer answer = testsupport::Answer::Text(c.playlist_body ? Playlist() : std::string(4096, 'z'));
    answer.headers = {{"Content-Type", c.content_type}};
    server_->SetAnswer(address, answer);
    const std::string page = "/token" + std::to_string(id) + ".html";
    ServePage(page, "autoplay src='" + address + "'");
    ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + page));
    EXPECT_TRUE(window_->WaitForTitle(c.expected_title, 30s)) << enginetest::TitleOf(window_->view());
    if (std::string(c.expected_title) == "playing") {
      EXPECT_EQ(window_->Run("document.getElementById('v').src"), server_->BaseUrl() + address);
    } else {
      PumpFor(500ms);
      EXPECT_EQ(window_->Run("String(document.getElementById('v').error && document.getElementById('v').error.code)"),
                "4");
    }
  }
}

// preload="none" fetches nothing before play; "metadata" the playlist and the first segment.
TEST_F(CarriedPlayerTest, PreloadDecidesWhatIsFetchedBeforePlay) {
  struct Case {
    const char* preload;
    std::size_t most_playlists;
    std::size_t most_segments;
  };
  for (const Case& c : {Case{"none", 0, 0}, Case{"metadata", 1, 1}}) {
    SCOPED_TRACE(c.preload);
    server_->ClearRequests();
    const std::string page = std::string("/preload-") + c.preload + ".html";
    ServePage(page, std::string("preload='") + c.preload + "' src='/hls/stream.m3u8'");
    ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + page));
    PumpFor(3s);
    EXPECT_LE(RequestsFor("/hls/stream.m3u8"), c.most_playlists);
    EXPECT_LE(RequestsFor("/hls/segment"), c.most_segments);
    EXPECT_EQ(enginetest::TitleOf(window_->view()), "loading") << "the film started or failed by itself";
    window_->Run("document.getElementById('v').play(); 'asked'");
    EXPECT_TRUE(window_->WaitForTitle("playing", 30s)) << enginetest::TitleOf(window_->view());
    EXPECT_GE(RequestsFor("/hls/segment"), 1u);
  }
}

// Composited or not (a GPU, or Mesa's software renderer under Xvfb, or none), video plays.
TEST_F(MediaTest, VideoPlaysWithEitherCompositingPolicy) {
  if (!MediaClips::Get().Make("h264.mp4")) GTEST_SKIP() << "ffmpeg could not make an H.264/AAC clip (no libx264?)";
  for (const auto policy : {WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER}) {
    SCOPED_TRACE(policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS ? "always composited" : "never composited");
    window_.reset();
    window_ = std::make_unique<EngineWindow>();
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window_->view()), policy);
    ExpectPlays(MediaClips::PageOf("h264.mp4"));
  }
}

// Without a GPU a page is composited only while it has a film: the page asks as its video
// starts to load (also from a frame of it, also when its own script has replaced
// window.webkit), the film plays on composited, and the next page gets the view's policy back.
// A view that composites anyway (a GPU) keeps doing so.
TEST_F(MediaTest, APageIsCompositedOnlyWhileItHasAFilm) {
  MediaClips& clips = MediaClips::Get();
  if (!clips.Make("h264.mp4")) GTEST_SKIP() << "ffmpeg could not make an H.264/AAC clip (no libx264?)";
  const std::string still = "<html><head><title>still</title></head><body><p>text</p></body></html>";
  const std::string framed =
      "<html><head><title>framed</title><script>window.webkit = {messageHandlers: {}};</script></head><body>"
      "<iframe src='/" +
      MediaClips::PageOf("h264.mp4") + "' width=340 height=260></iframe></body></html>";
  g_file_set_contents((clips.root() / "still.html").c_str(), still.c_str(), -1, nullptr);
  g_file_set_contents((clips.root() / "framed.html").c_str(), framed.c_str(), -1, nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(window_->view());
  const auto policy = [&] { return webkit_settings_get_hardware_acceleration_policy(settings); };
  const auto composited = [&] { return policy() == WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS; };

  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/still.html"));
  enginetest::PumpFor(300ms);
  EXPECT_EQ(policy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) << "a page without a film";

  ExpectPlays(MediaClips::PageOf("h264.mp4"));
  EXPECT_TRUE(composited()) << "a page playing a film";
  // The film goes on composited, through seeks too.
  window_->Run("const v = document.getElementById('v'); v.loop = true; v.currentTime = 1.5; 'ok'");
  EXPECT_TRUE(PumpUntil(
      [&] {
        auto t = window_->Run("String(document.getElementById('v').currentTime)");
        return t && std::atof(t->c_str()) > 1.8;
      },
      20s))
      << "the film stopped after the seek";

  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/still.html"));
  EXPECT_EQ(policy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) << "the page after the film";

  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/framed.html"));
  EXPECT_TRUE(PumpUntil(composited, 20s)) << "a film in a frame of a page that replaced window.webkit";

  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/still.html"));
  EXPECT_EQ(policy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) << "the page after the framed film";

  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  ExpectPlays(MediaClips::PageOf("h264.mp4"));
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/still.html"));
  EXPECT_TRUE(composited()) << "a view that composites by its own policy";
}

TEST_F(MediaTest, FullscreenGoesThroughTheHooksAndThePageSeesIt) {
  if (!MediaClips::Get().Make("vp8.webm")) GTEST_SKIP() << "ffmpeg could not make a VP8/Vorbis clip";
  ExpectPlays(MediaClips::PageOf("vp8.webm"));
  // requestFullscreen needs a real click.
  window_->ClickAt(200, 150);
  ASSERT_TRUE(window_->WaitForTitle("in fullscreen"));
  EXPECT_EQ(window_->enter_fullscreen_calls, 1);
  EXPECT_EQ(window_->leave_fullscreen_calls, 0);

  window_->Run("document.exitFullscreen(); 'ok'");
  ASSERT_TRUE(window_->WaitForTitle("out of fullscreen"));
  EXPECT_EQ(window_->enter_fullscreen_calls, 1);
  EXPECT_EQ(window_->leave_fullscreen_calls, 1);
}

}  // namespace
}  // namespace tavrel
