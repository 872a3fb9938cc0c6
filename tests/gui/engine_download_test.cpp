// Downloads: what the engine cannot show, or what the server marks as an attachment, lands in
// the user's Downloads folder under a clean name that replaces nothing, and a broken transfer
// leaves nothing behind.

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/popup_window_gtk.h"
#include "engine/downloads/download_names_gtk.h"
#include "engine/downloads/download_notice_gtk.h"
#include "engine/downloads/download_view_gtk.h"
#include "engine_fixture.h"
#include "gtk/weak_ref_gtk.h"
#include "site_server.h"
#include "stderr_capture.h"
#include "window_fixture.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using enginetest::EngineWindow;
using enginetest::FakeDesktop;
using enginetest::PumpUntil;
using enginetest::ToplevelsNamed;
using testsupport::Answer;
using testsupport::SiteServer;
namespace fs = std::filesystem;

TEST(DownloadNames, ServerSuggestionsBecomePlainNamesInTheFolder) {
  struct Case {
    const char* suggested;
    const char* expected;
  };
  const Case cases[] = {
      {"film.mp4", "film.mp4"},
      {"../../evil.sh", "evil.sh"},
      {"a/b.txt", "b.txt"},
      {"..\\..\\windows.bat", "windows.bat"},
      {"/etc/passwd", "passwd"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {"line\r\nbreak\t.txt", "linebreak.txt"},
      {"bell\x07\x1b[31m.txt", "bell[31m.txt"},
      {"c1\xc2\x85name.txt", "c1name.txt"},
      {"电影 第1集.mp4", "电影 第1集.mp4"},
      {"bad\xff\xfeutf8.txt", "bad\xef\xbf\xbd\xef\xbf\xbdutf8.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanDownloadName(c.suggested), c.expected) << c.suggested;

  const std::string long_name = std::string(300, 'x') + ".mp4";
  const std::string cleaned = CleanDownloadName(long_name);
  EXPECT_LE(cleaned.size(), 200U);
  EXPECT_EQ(cleaned.substr(cleaned.size() - 4), ".mp4");
  const std::string long_chinese = std::string(100 * 3, 'a') + "影";  // cut inside no character
  EXPECT_TRUE(g_utf8_validate(CleanDownloadName(long_chinese + long_chinese).c_str(), -1, nullptr));
}

TEST(DownloadNames, NumberingKeepsTheExtension) {
  EXPECT_EQ(NumberedName("report.txt", 0), "report.txt");
  EXPECT_EQ(NumberedName("report.txt", 1), "report (1).txt");
  EXPECT_EQ(NumberedName("archive.tar.gz", 2), "archive (2).tar.gz");
  EXPECT_EQ(NumberedName("README", 3), "README (3)");
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
  return names;
}

std::string NoticeTexts() {
  std::string all;
  for (GtkWindow* notice : ToplevelsNamed(kDownloadNoticeName)) {
    for (const std::string& text : enginetest::LabelTexts(GTK_WIDGET(notice))) all += text + "\n";
  }
  return all;
}

Answer Attachment(const std::string& filename, std::string body) {
  Answer answer = Answer::Text(std::move(body));
  answer.headers = {{"Content-Type", "application/octet-stream"},
                    {"Content-Disposition", "attachment; filename=\"" + filename + "\""}};
  return answer;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = FakeDesktop::Get();
    ASSERT_NE(desktop_, nullptr);
    downloads_ = desktop_->FreshDownloadDirectory();
    server_ = std::make_unique<SiteServer>();
    Answer page = Answer::Text("<html><head><title>downloads page</title></head><body>files</body></html>");
    page.headers = {{"Content-Type", "text/html"}};
    server_->SetAnswer("/", page);
    window_ = std::make_unique<EngineWindow>();
    ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/"));
  }
  void TearDown() override {
    window_.reset();
    server_.reset();
  }

  // Starts a download as the user does: a real click on a link in the page.
  void ClickLinkTo(const std::string& target) {
    ASSERT_EQ(window_->Run("document.body.innerHTML = '<a id=go href=\"" + target +
                           "\" style=\"display:block;position:fixed;left:0;top:0;width:100%;height:100%\">get</a>';"
                           "'ready'"),
              "ready");
    window_->ClickAt(200, 150);
  }

  // Starts a download from the page and waits until a finished file (no partial one) is there.
  bool DownloadAndWait(const std::string& target, std::size_t files_expected) {
    ClickLinkTo(target);
    return PumpUntil([&] {
      const auto files = FilesIn(downloads_);
      for (const std::string& name : files) {
        if (name.find(".part") != std::string::npos || name.find(".wkdownload") != std::string::npos) return false;
      }
      return files.size() == files_expected && NoticeTexts().find("已下载") != std::string::npos;
    });
  }

  FakeDesktop* desktop_ = nullptr;
  fs::path downloads_;
  std::unique_ptr<SiteServer> server_;
  std::unique_ptr<EngineWindow> window_;
};

TEST_F(DownloadTest, HostileSuggestedNamesStayInsideTheDownloadsFolder) {
  const fs::path home = g_get_home_dir();
  server_->SetAnswer("/one", Attachment("../../evil.sh", "#!/bin/sh\necho one\n"));
  server_->SetAnswer("/two", Attachment("a/b.txt", "two"));
  ASSERT_TRUE(DownloadAndWait("/one", 1)) << "files: " << FilesIn(downloads_).size();
  ASSERT_TRUE(DownloadAndWait("/two", 2));

  const auto files = FilesIn(downloads_);
  for (const std::string& name : files) {
    EXPECT_NE(name.front(), '.') << name;
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
  }
  EXPECT_EQ(files, (std::set<std::string>{"evil.sh", "b.txt"}));
  EXPECT_FALSE(fs::exists(home / "evil.sh"));
  EXPECT_FALSE(fs::exists(downloads_.parent_path().parent_path() / "evil.sh"));
  EXPECT_FALSE(fs::exists(downloads_ / "a"));

  // The contents arrived whole, and the page stayed where it was.
  std::set<std::string> contents;
  for (const std::string& name : files) contents.insert(ReadAll(downloads_ / name));
  EXPECT_EQ(contents, (std::set<std::string>{"#!/bin/sh\necho one\n", "two"}));
  EXPECT_EQ(enginetest::TitleOf(window_->view()), "downloads page");

  // The notice names the folder, is not modal, and never becomes the focus window.
  const std::string notice = NoticeTexts();
  EXPECT_NE(notice.find(downloads_.string()), std::string::npos) << notice;
  for (GtkWindow* shown : ToplevelsNamed(kDownloadNoticeName)) {
    EXPECT_FALSE(gtk_window_get_modal(shown));
    EXPECT_EQ(gtk_window_get_window_type(shown), GTK_WINDOW_POPUP);
    EXPECT_FALSE(gtk_window_get_accept_focus(shown));
  }
}

TEST_F(DownloadTest, AnExistingFileIsNeverReplaced) {
  std::ofstream(downloads_ / "report.txt") << "the user's own";
  server_->SetAnswer("/report", Attachment("report.txt", "downloaded"));
  ASSERT_TRUE(DownloadAndWait("/report", 2));
  ASSERT_TRUE(DownloadAndWait("/report", 3));
  EXPECT_EQ(ReadAll(downloads_ / "report.txt"), "the user's own");
  EXPECT_EQ(ReadAll(downloads_ / "report (1).txt"), "downloaded");
  EXPECT_EQ(ReadAll(downloads_ / "report (2).txt"), "downloaded");
}

TEST_F(DownloadTest, WhatTheEngineCannotShowIsSaved) {
  Answer unknown = Answer::Text(std::string(5000, 'z'));
  unknown.headers = {{"Content-Type", "application/x-tavrel-unknown"}};
  server_->SetAnswer("/files/data.bin", unknown);
  ASSERT_TRUE(DownloadAndWait("/files/data.bin", 1));
  EXPECT_EQ(FilesIn(downloads_), (std::set<std::string>{"data.bin"}));
  EXPECT_EQ(ReadAll(downloads_ / "data.bin"), std::string(5000, 'z'));
  EXPECT_EQ(enginetest::TitleOf(window_->view()), "downloads page");
}

TEST_F(DownloadTest, ABrokenDownloadLeavesNoPartialFile) {
  for (const auto cut : {testsupport::Cut::Reset, testsupport::Cut::Close}) {
    SCOPED_TRACE(cut == testsupport::Cut::Reset ? "reset" : "closed");
    enginetest::DestroyStrayToplevels();
    Answer broken = Attachment("movie.mp4", std::string(200000, 'm'));
    broken.piece_size = 16384;
    broken.piece_interval = 20ms;
    broken.cut_after = 50000;
    broken.cut = cut;
    const std::string target = cut == testsupport::Cut::Reset ? "/broken-reset" : "/broken-closed";
    server_->SetAnswer(target, broken);
    ClickLinkTo(target);
    ASSERT_TRUE(PumpUntil([] { return NoticeTexts().find("下载未完成") != std::string::npos; }))
        << "notices: " << NoticeTexts() << " files: " << FilesIn(downloads_).size();
    EXPECT_TRUE(PumpUntil([&] { return FilesIn(downloads_).empty(); }, 5s))
        << "left behind: " << (FilesIn(downloads_).empty() ? "" : *FilesIn(downloads_).begin());
  }
}

// Bytes that do not compress, so a compressed body is as long as what it holds.
std::string NoiseBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242U;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return bytes;
}

std::string Gzipped(const std::string& data) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
  std::string out(data.size() + data.size() / 100 + 1024, '\0');
  gsize read = 0;
  gsize written = 0;
  const GConverterResult result = g_converter_convert(G_CONVERTER(compressor), data.data(), data.size(), out.data(),
                                                      out.size(), G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
  g_object_unref(compressor);
  EXPECT_EQ(result, G_CONVERTER_FINISHED);
  out.resize(written);
  return out;
}

std::string Chunked(const std::string& data, std::size_t piece) {
  std::string out;
  char size[32];
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const std::size_t n = std::min(piece, data.size() - at);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size + data.substr(at, n) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// A body that ends early is never announced as done nor left under its name, however it was
// framed; so is a compressed one, whose end the engine cannot tell from a cut.
TEST_F(DownloadTest, AFileWhoseWholeArrivalCannotBeConfirmedIsNotKept) {
  const std::string film = NoiseBytes(1 << 20);
  const std::string gzipped = Gzipped(film);
  struct Case {
    const char* what;
    std::string body;
    testsupport::ContentLength length;
    bool chunked;
    bool gzip;
    std::optional<std::size_t> cut_after;
  };
  const Case cases[] = {
      {"identity, cut", film, testsupport::ContentLength::Right, false, false, film.size() / 2},
      {"identity, longer announced", film, testsupport::ContentLength::Given, false, false, std::nullopt},
      {"chunked, cut", Chunked(film, 32768), testsupport::ContentLength::Omitted, true, false, film.size() / 2},
      {"gzip with a length, cut", gzipped, testsupport::ContentLength::Right, false, true, gzipped.size() / 2},
      {"gzip without a length, cut", gzipped, testsupport::ContentLength::Omitted, false, true, gzipped.size() / 2},
      {"gzip without a length, whole", gzipped, testsupport::ContentLength::Omitted, false, true, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enginetest::DestroyStrayToplevels();
    Answer answer = Attachment("film.bin", c.body);
    if (c.chunked) {
      answer.status_line = "HTTP/1.1 200 OK";
      answer.headers.emplace_back("Transfer-Encoding", "chunked");
      answer.headers.emplace_back("Connection", "close");
    }
    if (c.gzip) answer.headers.emplace_back("Content-Encoding", "gzip");
    answer.content_length = c.length;
    answer.given_content_length = c.body.size() + 1000;
    answer.piece_size = 65536;
    answer.cut_after = c.cut_after;
    const std::string target = "/film-" + std::to_string(n++);
    server_->SetAnswer(target, answer);
    ClickLinkTo(target);
    ASSERT_TRUE(PumpUntil([] { return NoticeTexts().find("下载未完成") != std::string::npos; }))
        << "notices: " << NoticeTexts() << " files: " << FilesIn(downloads_).size();
    enginetest::PumpFor(300ms);
    EXPECT_EQ(NoticeTexts().find("已下载"), std::string::npos) << NoticeTexts();
    EXPECT_TRUE(FilesIn(downloads_).empty()) << "left behind: " << *FilesIn(downloads_).begin();
  }
}

TEST_F(DownloadTest, ALinkToAFileInANewWindowLeavesNoEmptyWindow) {
  // The rest of the file waits until the empty window has gone, so the window is seen to go
  // while the download is still arriving, however long the engine takes to start it.
  auto window_gone = std::make_shared<std::atomic<bool>>(false);
  Answer film = Attachment("film.mp4", std::string(300000, 'f'));
  film.stall_after = 150000;
  film.stall_for = 60s;
  film.stall_until = [window_gone] { return window_gone->load(); };
  server_->SetAnswer("/film.mp4", film);
  Answer page = Answer::Text(
      "<html><head><title>links</title></head><body><a target=\"_blank\" href=\"/film.mp4\" "
      "style=\"display:block;position:fixed;left:0;top:0;width:100%;height:100%\">get</a>"
      "</body></html>");
  page.headers = {{"Content-Type", "text/html"}};
  server_->SetAnswer("/links.html", page);
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/links.html"));
  window_->ClickAt(200, 150);
  ASSERT_TRUE(PumpUntil([] { return !ToplevelsNamed(kPopupWindowName).empty(); }));
  // The engine may take seconds to turn the first load of a process into a download on a busy
  // machine; the window goes once it has.
  EXPECT_TRUE(PumpUntil([] { return ToplevelsNamed(kPopupWindowName).empty(); }))
      << "the window opened for the download stayed, empty";
  EXPECT_FALSE(fs::exists(downloads_ / "film.mp4")) << "finished before the window went; too fast to tell";
  window_gone->store(true);
  ASSERT_TRUE(PumpUntil([&] { return FilesIn(downloads_) == std::set<std::string>{"film.mp4"}; }))
      << "files: " << FilesIn(downloads_).size();
  EXPECT_EQ(ReadAll(downloads_ / "film.mp4").size(), 300000U);
  EXPECT_EQ(enginetest::TitleOf(window_->view()), "links");
  // Its notices outlive the window that went: they stand over the program's window.
  ASSERT_TRUE(PumpUntil([] { return NoticeTexts().find("已下载") != std::string::npos; })) << NoticeTexts();
  for (GtkWindow* notice : ToplevelsNamed(kDownloadNoticeName)) {
    EXPECT_EQ(gtk_window_get_transient_for(notice), window_->window());
  }
}

TEST_F(DownloadTest, ClosingTheMainWindowRemovesAPartialDownload) {
  Answer slow = Attachment("long.mp4", std::string(100000, 'l'));
  slow.stall_after = 20000;
  slow.stall_for = 20s;
  server_->SetAnswer("/long", slow);
  ClickLinkTo("/long");
  ASSERT_TRUE(PumpUntil([&] { return !FilesIn(downloads_).empty(); }));
  window_.reset();  // the program's end: the main window goes
  EXPECT_TRUE(PumpUntil([&] { return FilesIn(downloads_).empty(); }, 5s))
      << "left behind: " << (FilesIn(downloads_).empty() ? "" : *FilesIn(downloads_).begin());
}

// Each window's downloads are its own: closing one window ends the downloads it started and
// removes their partial files, while another window's download goes on and arrives whole.
TEST_F(DownloadTest, ClosingOneWindowEndsOnlyItsOwnDownloads) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  Answer held = Attachment("first.bin", std::string(1 << 20, 'f'));
  held.piece_size = 65536;
  held.stall_after = 100000;
  held.stall_for = 60s;
  held.stall_until = [release] { return release->load(); };
  server_->SetAnswer("/first.bin", held);
  held.headers[1].second = "attachment; filename=\"second.bin\"";
  server_->SetAnswer("/second.bin", held);
  auto other = std::make_unique<EngineWindow>();
  ASSERT_TRUE(other->LoadAndWait(server_->BaseUrl() + "/"));
  const auto has_file_of = [&](const std::string& stem) {
    const auto files = FilesIn(downloads_);
    return std::any_of(files.begin(), files.end(), [&](const std::string& name) { return name.rfind(stem, 0) == 0; });
  };

  ClickLinkTo("/first.bin");
  ASSERT_TRUE(PumpUntil([&] { return has_file_of("first"); }));
  ASSERT_EQ(other->Run("document.body.innerHTML = '<a href=\"/second.bin\" style=\"display:block;position:fixed;"
                       "left:0;top:0;width:100%;height:100%\">get</a>'; 'ready'"),
            "ready");
  other->ClickAt(200, 150);
  ASSERT_TRUE(PumpUntil([&] { return has_file_of("second"); })) << "files: " << FilesIn(downloads_).size();

  window_.reset();
  EXPECT_TRUE(PumpUntil([&] { return !has_file_of("first"); }, 5s)) << "the closed window's download was left";
  EXPECT_TRUE(has_file_of("second")) << "the other window's download ended with the closed one";
  release->store(true);
  EXPECT_TRUE(PumpUntil([&] { return FilesIn(downloads_) == std::set<std::string>{"second.bin"}; }))
      << "files: " << FilesIn(downloads_).size();
  EXPECT_EQ(fs::file_size(downloads_ / "second.bin"), 1U << 20);
  other.reset();
}

TEST_F(DownloadTest, TheNoticeGoesAwayByItself) {
  server_->SetAnswer("/small", Attachment("small.txt", "s"));
  ASSERT_TRUE(DownloadAndWait("/small", 1));
  EXPECT_FALSE(ToplevelsNamed(kDownloadNoticeName).empty());
  EXPECT_TRUE(PumpUntil([] { return ToplevelsNamed(kDownloadNoticeName).empty(); }, 15s));
}

std::string QuestionTexts() {
  std::string all;
  for (GtkWindow* question : ToplevelsNamed(kDownloadQuestionName)) {
    for (const std::string& text : enginetest::LabelTexts(GTK_WIDGET(question))) all += text + "\n";
  }
  return all;
}

GtkWidget* ButtonLabelled(GtkWidget* widget, const std::string& label) {
  if (GTK_IS_BUTTON(widget)) {
    const char* text = gtk_button_get_label(GTK_BUTTON(widget));
    if (text != nullptr && label == text) return widget;
  }
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
      found = ButtonLabelled(GTK_WIDGET(item->data), label);
    }
    g_list_free(children);
  }
  return found;
}

// A real click on a button of the one question on screen.
void AnswerTheQuestion(const std::string& button) {
  const auto questions = ToplevelsNamed(kDownloadQuestionName);
  ASSERT_EQ(questions.size(), 1U);
  GtkWidget* target = ButtonLabelled(GTK_WIDGET(questions[0]), button);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(PumpUntil([target] { return gtk_widget_is_sensitive(target); })) << "the question never woke";
  guitest::ClickWidget(target);
}

// Notices that go before their time, clicked away or with their window, and a question that
// goes with its window before its buttons wake: what was timed for them passes without
// reaching them (a call on a widget that has gone fails GTK's checks), and the question's
// answer runs once.
TEST_F(DownloadTest, NoticesThatGoEarlyLeaveNothingToWakeLater) {
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(parent), 480, 320);
  gtk_widget_show(parent);
  std::vector<bool> answers;
  const WeakRef<GtkWidget> clicked(ShowDownloadNotice(window_->window(), "clicked away"));
  const WeakRef<GtkWidget> with_its_window(ShowDownloadNotice(GTK_WINDOW(parent), "gone with its window"));
  const WeakRef<GtkWidget> question(
      AskAboutDownload(GTK_WINDOW(parent), "asked", [&answers](bool save) { answers.push_back(save); }));
  ASSERT_TRUE(PumpUntil([&] {
    return gtk_widget_get_mapped(clicked.get()) && gtk_widget_get_mapped(with_its_window.get()) &&
           gtk_widget_get_mapped(question.get());
  }));
  GtkWidget* save = ButtonLabelled(question.get(), "保存");
  ASSERT_NE(save, nullptr);
  ASSERT_FALSE(gtk_widget_is_sensitive(save)) << "the window must go while the question's buttons sleep";

  guitest::StderrCapture captured;
  gtk_widget_destroy(parent);
  EXPECT_EQ(with_its_window.get(), nullptr);
  EXPECT_EQ(question.get(), nullptr);
  EXPECT_EQ(answers, std::vector<bool>{false});
  guitest::ClickWidget(clicked.get());
  EXPECT_TRUE(PumpUntil([&] { return clicked.get() == nullptr; }, 2s)) << "the click left the notice";

  // Past the notices' own time, and long past the question's guard.
  enginetest::PumpFor(7s);
  EXPECT_TRUE(ToplevelsNamed(kDownloadNoticeName).empty());
  EXPECT_TRUE(ToplevelsNamed(kDownloadQuestionName).empty());
  EXPECT_EQ(answers, std::vector<bool>{false}) << "the question was answered again";
  const std::string written = captured.Text();
  EXPECT_EQ(written.find("-CRITICAL **"), std::string::npos) << written;
}

std::size_t RequestsFor(const SiteServer& server, const std::string& target) {
  std::size_t n = 0;
  for (const auto& request : server.Requests()) n += request.target == target ? 1 : 0;
  return n;
}

TEST_F(DownloadTest, TwentyFramesPointingAtAnAttachmentGiveOneQuestionAndAtMostOneFile) {
  server_->SetAnswer("/film.mp4", Attachment("film.mp4", "film"));
  std::string frames = "<html><head><title>frames</title></head><body>";
  for (int i = 0; i < 20; ++i) frames += "<iframe src=\"/film.mp4\"></iframe>";
  Answer page = Answer::Text(frames + "</body></html>");
  page.headers = {{"Content-Type", "text/html"}};
  server_->SetAnswer("/frames.html", page);
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/frames.html"));
  ASSERT_TRUE(PumpUntil([&] { return RequestsFor(*server_, "/film.mp4") >= 20; }));
  ASSERT_TRUE(PumpUntil([] { return !ToplevelsNamed(kDownloadQuestionName).empty(); }));
  enginetest::PumpFor(1s);
  EXPECT_EQ(ToplevelsNamed(kDownloadQuestionName).size(), 1U);
  EXPECT_TRUE(FilesIn(downloads_).empty()) << "nothing is written before the user answers";
  const std::string question = QuestionTexts();
  EXPECT_NE(question.find("film.mp4"), std::string::npos) << question;
  EXPECT_NE(question.find("127.0.0.1"), std::string::npos) << question;
  for (GtkWindow* shown : ToplevelsNamed(kDownloadQuestionName)) {
    EXPECT_FALSE(gtk_window_get_modal(shown));
    EXPECT_FALSE(gtk_window_get_accept_focus(shown));
  }

  AnswerTheQuestion("保存");
  ASSERT_TRUE(PumpUntil([&] { return FilesIn(downloads_) == std::set<std::string>{"film.mp4"}; }))
      << "files: " << FilesIn(downloads_).size();
  EXPECT_EQ(ReadAll(downloads_ / "film.mp4"), "film");
  enginetest::PumpFor(1s);
  EXPECT_EQ(FilesIn(downloads_).size(), 1U) << "one file, never the other nineteen";
  EXPECT_TRUE(ToplevelsNamed(kDownloadQuestionName).empty());
  EXPECT_EQ(enginetest::TitleOf(window_->view()), "frames");
}

TEST_F(DownloadTest, ADownloadAPageStartsByItselfIsDroppedWhenTheUserSaysNo) {
  server_->SetAnswer("/tool.exe", Attachment("tool.exe", "MZ"));
  Answer page = Answer::Text(
      "<html><head><title>pushy</title><script>"
      "setTimeout(() => { location = '/tool.exe'; }, 50);"
      "setTimeout(() => { location = '/tool.exe?again'; }, 400);"
      "</script></head><body>x</body></html>");
  page.headers = {{"Content-Type", "text/html"}};
  server_->SetAnswer("/pushy.html", page);
  server_->SetAnswer("/tool.exe?again", Attachment("tool.exe", "MZ"));
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/pushy.html"));
  ASSERT_TRUE(PumpUntil([] { return !ToplevelsNamed(kDownloadQuestionName).empty(); }));
  ASSERT_TRUE(PumpUntil([&] { return RequestsFor(*server_, "/tool.exe?again") >= 1; }));
  enginetest::PumpFor(500ms);
  EXPECT_EQ(ToplevelsNamed(kDownloadQuestionName).size(), 1U);
  AnswerTheQuestion("不保存");
  enginetest::PumpFor(1s);
  EXPECT_TRUE(FilesIn(downloads_).empty());
  EXPECT_TRUE(ToplevelsNamed(kDownloadQuestionName).empty());
  EXPECT_EQ(enginetest::TitleOf(window_->view()), "pushy");
}

// A page whose own timer later adds a hidden frame pointing at an attachment, once the test
// sets `window.go` (a script of the test's, which the frame's timer does not inherit).
Answer PageWithLateAttachmentFrame(const std::string& body) {
  Answer page = Answer::Text(
      "<html><head><title>late frame</title><style>.all{display:block;position:fixed;left:0;top:0;"
      "width:100%;height:100%;border:0;margin:0}</style><script>"
      "setInterval(() => { if (window.go && !window.added) { window.added = true;"
      " const f = document.createElement('iframe'); f.style.display = 'none'; f.src = '/att.bin';"
      " document.body.appendChild(f); } }, 50);"
      "</script></head><body>" +
      body + "</body></html>");
  page.headers = {{"Content-Type", "text/html"}};
  return page;
}

// Each click here is the user's, and each starts a navigation the engine counts as the user's,
// but none of them brings a file: the hidden frame's attachment afterwards is the page's own
// doing and is asked about.
TEST_F(DownloadTest, AClickThatBringsNoFileLetsNoLaterDownloadThrough) {
  Answer inner = Answer::Text(
      "<html><body style=\"margin:0\"><a href=\"/inner-next.html\" class=all "
      "style=\"display:block;position:fixed;left:0;top:0;width:100%;height:100%\">in</a>"
      "</body></html>");
  inner.headers = {{"Content-Type", "text/html"}};
  server_->SetAnswer("/inner.html", inner);
  Answer next = Answer::Text("<html><body>next</body></html>");
  next.headers = {{"Content-Type", "text/html"}};
  server_->SetAnswer("/inner-next.html", next);
  server_->SetAnswer("/no-content", Answer::Text("", "HTTP/1.0 204 No Content"));
  server_->SetAnswer("/att.bin", Attachment("att.bin", "attached"));

  struct Case {
    const char* what;
    const char* body;
    std::function<bool()> settled;  // the click's navigation has run its course
  };
  auto hash_is = [this](const char* hash) {
    return [this, hash] { return window_->Run("location.hash") == std::string(hash); };
  };
  const Case cases[] = {
      {"a #fragment link", "<a class=all href=\"#part2\">to part 2</a>", hash_is("#part2")},
      {"a link answered 204", "<a class=all href=\"/no-content\">nothing</a>",
       [this] { return RequestsFor(*server_, "/no-content") >= 1; }},
      {"a link inside a frame", "<iframe class=all src=\"/inner.html\"></iframe>",
       [this] { return RequestsFor(*server_, "/inner-next.html") >= 1; }},
      {"text whose onclick sets the hash", "<div class=all onclick=\"location.hash='clicked'\">text</div>",
       hash_is("#clicked")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enginetest::DestroyStrayToplevels();
    server_->ClearRequests();
    server_->SetAnswer("/late.html", PageWithLateAttachmentFrame(c.body));
    ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/late.html"));
    if (std::string(c.body).find("iframe") != std::string::npos) {
      ASSERT_TRUE(PumpUntil([this] { return RequestsFor(*server_, "/inner.html") >= 1; }));
      enginetest::PumpFor(300ms);
    }
    window_->ClickAt(200, 150);
    ASSERT_TRUE(PumpUntil(c.settled)) << "the click did not do what it should";
    enginetest::PumpFor(200ms);
    ASSERT_EQ(window_->Run("window.go = true; 'set'"), "set");
    ASSERT_TRUE(PumpUntil([] { return !ToplevelsNamed(kDownloadQuestionName).empty(); }))
        << "files: " << FilesIn(downloads_).size();
    enginetest::PumpFor(500ms);
    EXPECT_TRUE(FilesIn(downloads_).empty()) << "saved without a question";
    EXPECT_NE(QuestionTexts().find("att.bin"), std::string::npos) << QuestionTexts();
  }
}

// The permission follows the navigation through its redirects to the file, and is used up by it.
TEST_F(DownloadTest, ALinkRedirectedToAFileIsSavedAndUsesThePermissionUp) {
  server_->SetAnswer("/go", Answer::Redirect("/att.bin"));
  server_->SetAnswer("/att.bin", Attachment("att.bin", "attached"));
  server_->SetAnswer("/late.html", PageWithLateAttachmentFrame("<a class=all href=\"/go\">get it</a>"));
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/late.html"));
  window_->ClickAt(200, 150);
  ASSERT_TRUE(PumpUntil([&] { return FilesIn(downloads_) == std::set<std::string>{"att.bin"}; }))
      << "files: " << FilesIn(downloads_).size() << " questions: " << QuestionTexts();
  EXPECT_TRUE(ToplevelsNamed(kDownloadQuestionName).empty());
  ASSERT_EQ(window_->Run("window.go = true; 'set'"), "set");
  EXPECT_TRUE(PumpUntil([] { return !ToplevelsNamed(kDownloadQuestionName).empty(); }))
      << "the second download of one click went through";
  EXPECT_EQ(FilesIn(downloads_).size(), 1U);
}

GdkRectangle ScreenRectOf(GtkWindow* window) {
  GdkRectangle rect{0, 0, 0, 0};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_origin(gdk, &rect.x, &rect.y);
    rect.width = gdk_window_get_width(gdk);
    rect.height = gdk_window_get_height(gdk);
  }
  return rect;
}

bool Contains(const GdkRectangle& rect, int x, int y) {
  return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

// A page can time a download for the moment it has lured the pointer somewhere. The question
// appears away from the pointer, and a click that comes at once answers nothing.
TEST_F(DownloadTest, AQuestionCannotBeClickedBySurprise) {
  server_->SetAnswer("/tool.exe", Attachment("tool.exe", "MZ"));
  Answer page = Answer::Text(
      "<html><head><title>lure</title><script>"
      "setInterval(() => { if (window.go && !window.done) { window.done = true;"
      " location = '/tool.exe'; } }, 20);"
      "</script></head><body>x</body></html>");
  page.headers = {{"Content-Type", "text/html"}};
  server_->SetAnswer("/lure.html", page);

  const GdkRectangle window_rect = ScreenRectOf(window_->window());
  struct Case {
    const char* where;
    int x;
    int y;
  };
  // Where notices go, and the opposite corner.
  const Case cases[] = {{"top right", window_rect.x + window_rect.width - 60, window_rect.y + 30},
                        {"bottom left", window_rect.x + 60, window_rect.y + window_rect.height - 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    enginetest::DestroyStrayToplevels();
    ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/lure.html"));
    guitest::RunCommand({"xdotool", "mousemove", std::to_string(c.x), std::to_string(c.y)});
    ASSERT_EQ(window_->Run("window.go = true; 'set'"), "set");
    ASSERT_TRUE(PumpUntil([] { return !ToplevelsNamed(kDownloadQuestionName).empty(); }));
    const auto appeared = std::chrono::steady_clock::now();
    GtkWindow* question = ToplevelsNamed(kDownloadQuestionName).front();
    GtkWidget* save = ButtonLabelled(GTK_WIDGET(question), "保存");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(gtk_widget_is_sensitive(save)) << "takes a click the moment it appears";
    enginetest::PumpFor(50ms);
    const GdkRectangle rect = ScreenRectOf(question);
    EXPECT_FALSE(Contains(rect, c.x, c.y)) << "under the pointer at " << rect.x << "," << rect.y;
    EXPECT_GT(std::abs((rect.x + rect.width / 2) - c.x) + std::abs((rect.y + rect.height / 2) - c.y), 200)
        << "next to the pointer";

    // A real click on 保存 at once answers nothing; one after the guard saves.
    guitest::ClickWidget(save);
    const auto clicked = std::chrono::steady_clock::now();
    if (clicked - appeared < kQuestionGuard - 100ms) {
      EXPECT_EQ(ToplevelsNamed(kDownloadQuestionName).size(), 1U) << "the early click answered";
      EXPECT_TRUE(FilesIn(downloads_).empty());
    }
    AnswerTheQuestion("保存");
    EXPECT_TRUE(PumpUntil([&] { return FilesIn(downloads_) == std::set<std::string>{"tool.exe"}; }));
    fs::remove(downloads_ / "tool.exe");
  }
}

TEST_F(DownloadTest, AFolderFullOfCopiesEndsTheSearchForAFreeName) {
  for (unsigned n = 0; n <= kMaxNumberedNames; ++n) std::ofstream(downloads_ / NumberedName("same.txt", n)) << "mine";
  EXPECT_EQ(FreeNameIn(downloads_.string(), "same.txt"), "");
  EXPECT_EQ(FreeNameIn(downloads_.string(), "other.txt"), "other.txt");
  server_->SetAnswer("/same", Attachment("same.txt", "downloaded"));
  ClickLinkTo("/same");
  ASSERT_TRUE(PumpUntil([] { return NoticeTexts().find("同名的文件太多") != std::string::npos; })) << NoticeTexts();
  enginetest::PumpFor(300ms);
  EXPECT_EQ(FilesIn(downloads_).size(), kMaxNumberedNames + 1) << "nothing added, nothing replaced";
  EXPECT_EQ(ReadAll(downloads_ / "same.txt"), "mine");
}

TEST(DownloadFromTheMainWindow, AButtonsAddressThatIsAFileIsSavedWithoutAQuestion) {
  FakeDesktop* desktop = FakeDesktop::Get();
  ASSERT_NE(desktop, nullptr);
  struct Case {
    const char* what;
    std::string address;  // as the address file holds it (GBK), after the site's base
    std::string target;   // as the engine asks for it
  };
  // clang-format off
  const Case cases[] = {
      {"plain", "/episode.mp4", "/episode.mp4"},
      // "/电影 第1集.mp4": the engine sends it percent-encoded, in UTF-8.
      {"Chinese and a space", "/\xb5\xe7\xd3\xb0 \xb5\xda" "1\xbc\xaf.mp4",
       "/%E7%94%B5%E5%BD%B1%20%E7%AC%AC1%E9%9B%86.mp4"},
      {"no path", "", "/"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path downloads = desktop->FreshDownloadDirectory();
    auto server = guitest::StartSite();
    Answer home = Answer::Text("<html><head><title>home</title></head><body>home</body></html>");
    home.headers = {{"Content-Type", "text/html"}};
    server->SetAnswer("/", home);
    guitest::RunningWindow running(guitest::AddressesOf(*server));
    ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(running.window().browser()->view()) == "home"; }));
    server->SetAnswer(c.target, Attachment("episode.mp4", "episode"));
    server->SetAnswer("/eyy/wangzhi1.txt", Answer::Text(server->BaseUrl(0) + c.address));
    guitest::ClickWidget(running.window().ControlWidget(ControlId::Button1));
    EXPECT_TRUE(PumpUntil([&] { return FilesIn(downloads) == std::set<std::string>{"episode.mp4"}; }))
        << "files: " << FilesIn(downloads).size() << " questions: " << QuestionTexts()
        << " last request: " << server->Requests().back().target;
    EXPECT_TRUE(ToplevelsNamed(kDownloadQuestionName).empty());
    enginetest::DestroyStrayToplevels();
  }
}

// A button's address that the server answers with nothing leaves no permission standing.
TEST(DownloadFromTheMainWindow, AButtonsAddressAnsweredWithNothingLetsNoLaterDownloadThrough) {
  FakeDesktop* desktop = FakeDesktop::Get();
  ASSERT_NE(desktop, nullptr);
  const fs::path downloads = desktop->FreshDownloadDirectory();
  auto server = guitest::StartSite();
  server->SetAnswer("/", PageWithLateAttachmentFrame("home"));
  server->SetAnswer("/att.bin", Attachment("att.bin", "attached"));
  server->SetAnswer("/no-content", Answer::Text("", "HTTP/1.0 204 No Content"));
  server->SetAnswer("/eyy/wangzhi1.txt", Answer::Text(server->BaseUrl(0) + "/no-content"));
  guitest::RunningWindow running(guitest::AddressesOf(*server));
  WebKitWebView* view = running.window().browser()->view();
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(view) == "late frame"; }));
  guitest::ClickWidget(running.window().ControlWidget(ControlId::Button1));
  ASSERT_TRUE(PumpUntil([&] { return RequestsFor(*server, "/no-content") >= 1; }));
  enginetest::PumpFor(300ms);
  ASSERT_EQ(enginetest::RunScript(view, "window.go = true; 'set'"), "set");
  EXPECT_TRUE(PumpUntil([] { return !ToplevelsNamed(kDownloadQuestionName).empty(); }))
      << "files: " << FilesIn(downloads).size();
  enginetest::PumpFor(300ms);
  EXPECT_TRUE(FilesIn(downloads).empty());
  enginetest::DestroyStrayToplevels();
}

// The downloads view of the real main window, read as the user sees it.
struct ShownLine {
  GtkWidget* line = nullptr;
  std::vector<std::string> texts;
  double fraction = 0.0;
};

void CollectLines(GtkWidget* widget, std::vector<ShownLine>& lines) {
  if (GTK_IS_GRID(widget) && gtk_widget_get_visible(widget)) {
    ShownLine shown{widget, enginetest::LabelTexts(widget), 0.0};
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr; item = item->next) {
      if (GTK_IS_PROGRESS_BAR(item->data)) shown.fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(item->data));
    }
    g_list_free(children);
    lines.push_back(std::move(shown));
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = children; item != nullptr; item = item->next) CollectLines(GTK_WIDGET(item->data), lines);
  g_list_free(children);
}

std::vector<ShownLine> LinesOf(const MainWindowInspector& window) {
  std::vector<ShownLine> lines;
  DownloadsView* view = DownloadsView::Of(window.window());
  if (view != nullptr && gtk_widget_get_visible(view->widget())) CollectLines(view->widget(), lines);
  return lines;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + " | ";
  return all;
}

// The one line whose texts mention `name`, or nothing.
std::optional<ShownLine> LineFor(const MainWindowInspector& window, const std::string& name) {
  for (const ShownLine& line : LinesOf(window)) {
    if (Joined(line.texts).find(name) != std::string::npos) return line;
  }
  return std::nullopt;
}

// A button of a line that is on screen where it will stay: laid out and mapped.
GtkWidget* ShownButton(const std::optional<ShownLine>& line, const std::string& label) {
  if (!line) return nullptr;
  GtkWidget* button = ButtonLabelled(line->line, label);
  if (button == nullptr || !gtk_widget_get_mapped(button) || gtk_widget_get_allocated_width(button) <= 1)
    return nullptr;
  return button;
}

class DownloadsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = FakeDesktop::Get();
    ASSERT_NE(desktop_, nullptr);
    desktop_->Clear();
    downloads_ = desktop_->FreshDownloadDirectory();
    server_ = guitest::StartSite();
  }
  void Start() {
    running_ = std::make_unique<guitest::RunningWindow>(guitest::AddressesOf(*server_));
    enginetest::PumpFor(300ms);
  }
  void TearDown() override {
    running_.reset();
    server_.reset();
    enginetest::DestroyStrayToplevels();
  }
  MainWindowInspector window() { return running_->window(); }
  // Aims a site button at a file of the test server and clicks it, as the user does.
  void Fetch(ControlId button, int number, const std::string& target) {
    server_->SetAnswer("/eyy/wangzhi" + std::to_string(number) + ".txt", Answer::Text(server_->BaseUrl(0) + target));
    guitest::ClickWidget(window().ControlWidget(button));
  }

  FakeDesktop* desktop_ = nullptr;
  fs::path downloads_;
  std::unique_ptr<SiteServer> server_;
  std::unique_ptr<guitest::RunningWindow> running_;
};

TEST_F(DownloadsViewTest, TwoDownloadsShowTheirProgressOneStopsAndTheOtherOpensItsFolder) {
  // 8 MiB each at about 1 MiB a second; the second one's last part waits for the test.
  auto release = std::make_shared<std::atomic<bool>>(false);
  Answer first = Attachment("first.bin", std::string(8 << 20, 'a'));
  first.piece_size = 64 << 10;
  first.piece_interval = 60ms;
  Answer second = Attachment("second.mp4", std::string(4 << 20, 'b'));
  second.piece_size = 64 << 10;
  second.piece_interval = 60ms;
  second.stall_after = 2 << 20;
  second.stall_for = 60s;
  second.stall_until = [release] { return release->load(); };
  server_->SetAnswer("/first.bin", first);
  server_->SetAnswer("/second.mp4", second);
  Start();
  DownloadsView* view = DownloadsView::Of(window().window());
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(view->widget())) << "out of the way before any download";

  // The second click waits for the first file: a new address for the browser ends a navigation
  // that has not been answered yet, as in any browser.
  Fetch(ControlId::Button1, 1, "/first.bin");
  ASSERT_TRUE(PumpUntil([&] { return LineFor(window(), "first.bin").has_value(); }));
  Fetch(ControlId::Button2, 2, "/second.mp4");
  ASSERT_TRUE(PumpUntil([&] { return LineFor(window(), "first.bin") && LineFor(window(), "second.mp4"); }))
      << "lines: " << LinesOf(window()).size();
  EXPECT_TRUE(ToplevelsNamed(kDownloadQuestionName).empty()) << "a button's file is saved without a question";
  GtkWidget* focused_before = gtk_window_get_focus(window().window());
  ASSERT_NE(focused_before, nullptr);

  // Rising figures with a total, a speed and a time left.
  ASSERT_TRUE(PumpUntil([&] {
    return Joined(LineFor(window(), "first.bin")->texts).find("剩余") != std::string::npos;
  })) << Joined(LineFor(window(), "first.bin")->texts);
  const ShownLine early = *LineFor(window(), "first.bin");
  EXPECT_NE(Joined(early.texts).find(" / 8.00 MB"), std::string::npos) << Joined(early.texts);
  EXPECT_NE(Joined(early.texts).find("/秒"), std::string::npos) << Joined(early.texts);
  enginetest::PumpFor(700ms);
  const ShownLine later = *LineFor(window(), "first.bin");
  EXPECT_GT(later.fraction, early.fraction);
  EXPECT_LT(later.fraction, 1.0);

  // The view lies over the page, above the notice line and the buttons, and never takes the focus.
  GtkAllocation panel;
  gtk_widget_get_allocation(view->widget(), &panel);
  GtkAllocation notice;
  gtk_widget_get_allocation(window().ControlWidget(ControlId::Label1), &notice);
  GtkAllocation button;
  gtk_widget_get_allocation(window().ControlWidget(ControlId::Button1), &button);
  EXPECT_LE(panel.y + panel.height, std::min(notice.y, button.y));
  EXPECT_GT(panel.height, 0);

  // 停止: the line goes, and so does every byte of that file; the other goes on.
  GtkWidget* stop = ShownButton(early, "停止");
  ASSERT_NE(stop, nullptr);
  guitest::ClickWidget(stop);
  ASSERT_TRUE(PumpUntil([&] { return !LineFor(window(), "first.bin"); }));
  EXPECT_TRUE(PumpUntil([&] {
    for (const std::string& name : FilesIn(downloads_)) {
      if (name.rfind("first", 0) == 0) return false;
    }
    return true;
  })) << "left behind of the stopped one";
  EXPECT_EQ(gtk_window_get_focus(window().window()), focused_before) << "a click in the view took the focus";
  EXPECT_TRUE(LineFor(window(), "second.mp4").has_value());

  release->store(true);
  ASSERT_TRUE(PumpUntil([&] {
    const auto line = LineFor(window(), "second.mp4");
    return line && ShownButton(line, "打开文件夹") != nullptr;
  })) << Joined(LineFor(window(), "second.mp4")->texts);
  EXPECT_EQ(FilesIn(downloads_), std::set<std::string>{"second.mp4"});
  EXPECT_EQ(fs::file_size(downloads_ / "second.mp4"), 4U << 20);

  guitest::ClickWidget(ShownButton(LineFor(window(), "second.mp4"), "打开文件夹"));
  ASSERT_TRUE(desktop_->WaitForCalls(1));
  const auto calls = desktop_->Calls();
  ASSERT_EQ(calls.size(), 1U);
  const std::string opened = calls[0].empty() ? "" : calls[0].back();
  char* path = g_filename_from_uri(opened.c_str(), nullptr, nullptr);
  EXPECT_EQ(path != nullptr ? fs::path(path) : fs::path(opened), downloads_) << opened;
  g_free(path);

  guitest::ClickWidget(ShownButton(LineFor(window(), "second.mp4"), "打开"));
  ASSERT_TRUE(desktop_->WaitForCalls(2));
  const std::string file = desktop_->Calls()[1].back();
  EXPECT_NE(file.find("second.mp4"), std::string::npos) << file;
}

TEST_F(DownloadsViewTest, ACutDownloadSaysSoAndIsFetchedAgainFromItsAddress) {
  Answer cut = Attachment("episode.mp4", std::string(1 << 20, 'e'));
  cut.piece_size = 65536;
  cut.cut_after = 300000;
  server_->SetAnswer("/episode.mp4", cut);
  Start();
  Fetch(ControlId::Button1, 1, "/episode.mp4");
  ASSERT_TRUE(PumpUntil([&] {
    const auto line = LineFor(window(), "episode.mp4");
    return line && ShownButton(line, "重试") != nullptr;
  })) << "lines: "
      << LinesOf(window()).size();
  EXPECT_NE(Joined(LineFor(window(), "episode.mp4")->texts).find("下载未完成"), std::string::npos);
  EXPECT_TRUE(FilesIn(downloads_).empty());

  server_->SetAnswer("/episode.mp4", Attachment("episode.mp4", std::string(1 << 20, 'e')));
  guitest::ClickWidget(ShownButton(LineFor(window(), "episode.mp4"), "重试"));
  ASSERT_TRUE(PumpUntil([&] { return FilesIn(downloads_) == std::set<std::string>{"episode.mp4"}; }))
      << "files: " << FilesIn(downloads_).size() << " questions: " << QuestionTexts();
  EXPECT_EQ(fs::file_size(downloads_ / "episode.mp4"), 1U << 20);
  EXPECT_EQ(RequestsFor(*server_, "/episode.mp4"), 2U);
  ASSERT_TRUE(PumpUntil([&] {
    const auto line = LineFor(window(), "episode.mp4");
    return line && ShownButton(line, "打开") != nullptr;
  }));
  EXPECT_EQ(LinesOf(window()).size(), 1U) << "the failed try's line made room for the new one";

  // Nothing runs any more: a while later the view is out of the way.
  GtkWidget* view = DownloadsView::Of(window().window())->widget();
  EXPECT_TRUE(gtk_widget_get_visible(view));
  EXPECT_TRUE(PumpUntil([view] { return !gtk_widget_get_visible(view); }, DownloadsView::kQuietTime + 10s));
  EXPECT_TRUE(LinesOf(window()).empty());
}

// A server that answers with an error still sends a body, and the engine would save it as the
// file; the line says the server refused instead, and nothing is kept.
TEST_F(DownloadsViewTest, AFileTheServerRefusesIsNotSavedAndSaysSo) {
  Answer refused = Attachment("episode.mp4", "<html>Forbidden</html>");
  refused.status_line = "HTTP/1.0 403 Forbidden";
  server_->SetAnswer("/episode.mp4", refused);
  Start();
  Fetch(ControlId::Button1, 1, "/episode.mp4");
  ASSERT_TRUE(PumpUntil([&] { return ShownButton(LineFor(window(), "episode.mp4"), "重试") != nullptr; }))
      << "lines: " << LinesOf(window()).size();
  EXPECT_NE(Joined(LineFor(window(), "episode.mp4")->texts).find("服务器拒绝了下载（HTTP 403）"), std::string::npos)
      << Joined(LineFor(window(), "episode.mp4")->texts);
  EXPECT_TRUE(FilesIn(downloads_).empty());
}

// Two downloads that run at the same time each end their own way: the one whose connection
// breaks says so and keeps nothing, while the other goes on running and then arrives whole.
TEST_F(DownloadsViewTest, TwoDownloadsAtOnceEachReportTheirOwnEnd) {
  auto release_cut = std::make_shared<std::atomic<bool>>(false);
  auto release_whole = std::make_shared<std::atomic<bool>>(false);
  Answer cut = Attachment("cut.bin", std::string(1 << 20, 'c'));
  cut.piece_size = 65536;
  cut.stall_after = 200000;
  cut.stall_for = 60s;
  cut.stall_until = [release_cut] { return release_cut->load(); };
  cut.cut_after = 300000;
  Answer whole = Attachment("whole.bin", std::string(1 << 20, 'w'));
  whole.piece_size = 65536;
  whole.stall_after = 100000;
  whole.stall_for = 60s;
  whole.stall_until = [release_whole] { return release_whole->load(); };
  server_->SetAnswer("/cut.bin", cut);
  server_->SetAnswer("/whole.bin", whole);
  Start();

  Fetch(ControlId::Button1, 1, "/cut.bin");
  ASSERT_TRUE(PumpUntil([&] { return LineFor(window(), "cut.bin").has_value(); }));
  Fetch(ControlId::Button2, 2, "/whole.bin");
  ASSERT_TRUE(PumpUntil([&] {
    return ShownButton(LineFor(window(), "cut.bin"), "停止") != nullptr &&
           ShownButton(LineFor(window(), "whole.bin"), "停止") != nullptr;
  })) << "lines: "
      << LinesOf(window()).size();

  release_cut->store(true);
  ASSERT_TRUE(PumpUntil([&] { return ShownButton(LineFor(window(), "cut.bin"), "重试") != nullptr; }))
      << Joined(LineFor(window(), "cut.bin")->texts);
  EXPECT_NE(Joined(LineFor(window(), "cut.bin")->texts).find("连接中断"), std::string::npos)
      << Joined(LineFor(window(), "cut.bin")->texts);
  enginetest::PumpFor(300ms);
  EXPECT_NE(ShownButton(LineFor(window(), "whole.bin"), "停止"), nullptr) << "the other one's end was taken as its own";
  EXPECT_EQ(ShownButton(LineFor(window(), "whole.bin"), "重试"), nullptr);

  release_whole->store(true);
  ASSERT_TRUE(PumpUntil([&] { return ShownButton(LineFor(window(), "whole.bin"), "打开") != nullptr; }))
      << Joined(LineFor(window(), "whole.bin")->texts);
  EXPECT_NE(Joined(LineFor(window(), "cut.bin")->texts).find("连接中断"), std::string::npos)
      << "the first one's line took the other's end: " << Joined(LineFor(window(), "cut.bin")->texts);
  EXPECT_EQ(FilesIn(downloads_), std::set<std::string>{"whole.bin"});
  EXPECT_EQ(fs::file_size(downloads_ / "whole.bin"), 1U << 20);
}

// A Downloads folder that cannot be made ends the download before anything is written; its
// line says why and stays, with nothing to try again until the folder is fixed.
TEST_F(DownloadsViewTest, AFolderThatCannotBeMadeIsNamedAndTheLineStays) {
  server_->SetAnswer("/episode.mp4", Attachment("episode.mp4", "data"));
  fs::remove_all(downloads_);
  std::ofstream(downloads_) << "a file where the folder should be";
  Start();
  Fetch(ControlId::Button1, 1, "/episode.mp4");
  ASSERT_TRUE(PumpUntil([&] { return ShownButton(LineFor(window(), "episode.mp4"), "关闭") != nullptr; }))
      << "lines: " << LinesOf(window()).size();
  enginetest::PumpFor(500ms);
  const auto line = LineFor(window(), "episode.mp4");
  ASSERT_TRUE(line.has_value()) << "the line went with the engine's cancellation";
  EXPECT_NE(Joined(line->texts).find("无法创建"), std::string::npos) << Joined(line->texts);
  EXPECT_EQ(ShownButton(line, "重试"), nullptr);
  EXPECT_TRUE(fs::is_regular_file(downloads_));
}

// 停止 and then, before the engine has confirmed the stop, the window's end: the download is
// stopped once, the program does not trip over it, and nothing of the file is left.
TEST_F(DownloadsViewTest, StoppingADownloadRightBeforeTheWindowGoesLeavesNothing) {
  Answer film = Attachment("film.mp4", std::string(1 << 20, 'f'));
  film.piece_size = 65536;
  film.stall_after = 100000;
  film.stall_for = 60s;
  server_->SetAnswer("/film.mp4", film);
  Start();
  Fetch(ControlId::Button1, 1, "/film.mp4");
  GtkWidget* stop = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (stop = ShownButton(LineFor(window(), "film.mp4"), "停止")) != nullptr; }));
  ASSERT_FALSE(FilesIn(downloads_).empty());
  // In one turn of the loop, as a click and Esc that come together are handled.
  gtk_button_clicked(GTK_BUTTON(stop));
  running_.reset();
  enginetest::PumpFor(1s);
  EXPECT_TRUE(PumpUntil([&] { return FilesIn(downloads_).empty(); }, 5s))
      << "left behind: " << (FilesIn(downloads_).empty() ? "" : *FilesIn(downloads_).begin());
}

// The window goes while its ended downloads wait out their quiet time: the time passes without
// reaching the view that went with the window.
TEST_F(DownloadsViewTest, AWindowThatGoesDuringTheQuietTimeLeavesNothingTimed) {
  server_->SetAnswer("/notes.txt", Attachment("notes.txt", "n"));
  Start();
  Fetch(ControlId::Button1, 1, "/notes.txt");
  ASSERT_TRUE(PumpUntil([&] { return ShownButton(LineFor(window(), "notes.txt"), "打开文件夹") != nullptr; }))
      << "lines: " << LinesOf(window()).size();
  guitest::StderrCapture captured;
  running_.reset();
  enginetest::PumpFor(DownloadsView::kQuietTime + 2s);
  const std::string written = captured.Text();
  EXPECT_EQ(written.find("-CRITICAL **"), std::string::npos) << written;
  EXPECT_TRUE(fs::is_regular_file(downloads_ / "notes.txt"));
}

// A compressed file cannot be confirmed whole: it is not announced as done nor put under its
// name, but the user may keep it; one not kept goes with its line or with the program.
TEST_F(DownloadsViewTest, ACompressedFileIsOfferedNotAnnouncedAndGoesUnlessKept) {
  const std::string film = NoiseBytes(300000);
  Answer whole = Attachment("whole.bin", Gzipped(film));
  whole.headers.emplace_back("Content-Encoding", "gzip");
  whole.content_length = testsupport::ContentLength::Omitted;
  server_->SetAnswer("/whole.bin", whole);
  Answer other = whole;
  other.headers[1].second = "attachment; filename=\"other.bin\"";
  server_->SetAnswer("/other.bin", other);
  Start();

  Fetch(ControlId::Button1, 1, "/whole.bin");
  ASSERT_TRUE(PumpUntil([&] { return ShownButton(LineFor(window(), "whole.bin"), "仍然保存") != nullptr; }))
      << "lines: " << LinesOf(window()).size();
  EXPECT_NE(Joined(LineFor(window(), "whole.bin")->texts).find("无法确认"), std::string::npos);
  EXPECT_EQ(ShownButton(LineFor(window(), "whole.bin"), "打开"), nullptr) << "announced as done";
  EXPECT_EQ(FilesIn(downloads_).count("whole.bin"), 0U) << "under its name before the user kept it";
  guitest::ClickWidget(ShownButton(LineFor(window(), "whole.bin"), "仍然保存"));
  ASSERT_TRUE(PumpUntil([&] { return FilesIn(downloads_) == std::set<std::string>{"whole.bin"}; }))
      << "files: " << FilesIn(downloads_).size();
  EXPECT_EQ(ReadAll(downloads_ / "whole.bin"), film);
  EXPECT_TRUE(PumpUntil([&] { return ShownButton(LineFor(window(), "whole.bin"), "打开文件夹") != nullptr; }));

  // Dismissed, its file goes.
  Fetch(ControlId::Button2, 2, "/other.bin");
  ASSERT_TRUE(PumpUntil([&] { return ShownButton(LineFor(window(), "other.bin"), "关闭") != nullptr; }));
  EXPECT_EQ(FilesIn(downloads_).size(), 2U) << "the unconfirmed file waits under a temporary name";
  guitest::ClickWidget(ShownButton(LineFor(window(), "other.bin"), "关闭"));
  EXPECT_TRUE(PumpUntil([&] { return FilesIn(downloads_) == std::set<std::string>{"whole.bin"}; }));

  // Left standing when the program ends, it goes too.
  Fetch(ControlId::Button2, 2, "/other.bin");
  ASSERT_TRUE(PumpUntil([&] { return ShownButton(LineFor(window(), "other.bin"), "仍然保存") != nullptr; }));
  EXPECT_EQ(FilesIn(downloads_).size(), 2U);
  running_.reset();
  EXPECT_TRUE(PumpUntil([&] { return FilesIn(downloads_) == std::set<std::string>{"whole.bin"}; }, 5s))
      << "files: " << FilesIn(downloads_).size();
}

TEST_F(DownloadsViewTest, AFilmInFullscreenHasTheScreenToItselfAndTheViewComesBackAfter) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  Answer film = Attachment("film.mp4", std::string(1 << 20, 'f'));
  film.stall_after = 100000;
  film.stall_for = 60s;
  film.stall_until = [release] { return release->load(); };
  server_->SetAnswer("/film.mp4", film);
  Answer page = Answer::Text(
      "<html><head><title>ready</title></head><body style='margin:0'>"
      "<div style='position:fixed;inset:0;background:#335'"
      " onclick=\"this.requestFullscreen()\"></div></body></html>");
  page.headers = {{"Content-Type", "text/html"}};
  server_->SetAnswer("/full.html", page);
  Start();
  Fetch(ControlId::Button1, 1, "/film.mp4");
  ASSERT_TRUE(PumpUntil([&] { return LineFor(window(), "film.mp4").has_value(); }));
  GtkWidget* view = DownloadsView::Of(window().window())->widget();
  ASSERT_TRUE(PumpUntil([view] { return gtk_widget_get_mapped(view); }));

  Fetch(ControlId::Button2, 2, "/full.html");
  WebKitWebView* page_view = window().browser()->view();
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(page_view) == "ready"; }));
  enginetest::PumpFor(200ms);
  // A real click is the user gesture a page needs; the first may come before the page can take it.
  for (int attempt = 0; attempt < 3 && !window().fullscreen(); ++attempt) {
    guitest::ClickWidget(GTK_WIDGET(page_view));
    PumpUntil([&] { return window().fullscreen(); }, 10s);
  }
  ASSERT_TRUE(window().fullscreen());
  EXPECT_TRUE(PumpUntil([view] { return !gtk_widget_get_mapped(view); })) << "the view lies over the film";
  guitest::SendKeys(window().window(), {"Escape"});
  ASSERT_TRUE(PumpUntil([&] { return !window().fullscreen(); }));
  EXPECT_TRUE(PumpUntil([view] { return gtk_widget_get_mapped(view); }));
  EXPECT_TRUE(LineFor(window(), "film.mp4").has_value());
  release->store(true);
}

}  // namespace
}  // namespace tavrel
