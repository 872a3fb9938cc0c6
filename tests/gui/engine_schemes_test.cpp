// Links of schemes the engine does not show: the desktop's handler gets them only after the
// user agrees in a dialog that names the address; local schemes never open anything.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_schemes_gtk.h"
#include "engine/core/popup_window_gtk.h"
#include "engine_fixture.h"
#include "site_server.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using enginetest::EngineWindow;
using enginetest::FakeDesktop;
using enginetest::PumpUntil;
using enginetest::ToplevelsNamed;
using testsupport::Answer;
using testsupport::SiteServer;

TEST(SchemeKinds, WebSchemesStayLocalOnesNeverOpenTheRestAsk) {
  struct Case {
    const char* address;
    SchemeKind kind;
  };
  // clang-format off
  const Case cases[] = {
      {"http://127.0.0.1/", SchemeKind::Engine},        {"HTTPS://127.0.0.1/", SchemeKind::Engine},
      {"about:blank", SchemeKind::Engine},              {"data:text/html,x", SchemeKind::Engine},
      {"blob:http://127.0.0.1/uuid", SchemeKind::Engine}, {"javascript:void(0)", SchemeKind::Engine},
      {"", SchemeKind::Engine},                          {"not an address", SchemeKind::Engine},
      {"file:///etc/passwd", SchemeKind::Local},        {"FILE:///etc/passwd", SchemeKind::Local},
      {"resource:///org/gtk/x", SchemeKind::Local},     {"ghelp:gnome-help", SchemeKind::Local},
      {"help:gnome-help", SchemeKind::Local},           {"smb://server/share", SchemeKind::Local},
      {"sftp://host/", SchemeKind::Local},              {"trash:///", SchemeKind::Local},
      {"mailto:someone@example.com", SchemeKind::External}, {"magnet:?xt=urn:btih:abc", SchemeKind::External},
      {"tel:+123", SchemeKind::External},               {"steam://run/1", SchemeKind::External},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(ClassifyAddress(c.address), c.kind) << c.address;
}

Answer Html(const std::string& body) {
  Answer answer = Answer::Text(body);
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  return answer;
}

std::string LinkPage(const std::string& title, const std::string& href, const std::string& extra = "") {
  return "<html><head><title>" + title + "</title></head><body><a href=\"" + href +
         "\" style=\"display:block;position:fixed;left:0;top:0;width:100%;height:100%\">link</a>" + extra +
         "</body></html>";
}

class SchemesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = FakeDesktop::Get();
    ASSERT_NE(desktop_, nullptr);
    desktop_->Clear();
    server_ = std::make_unique<SiteServer>();
    server_->SetAnswer("/mailto.html", Html(LinkPage("mail page", "mailto:someone@example.com?subject=hi%20there")));
    server_->SetAnswer("/blank-mailto.html",
                       Html("<html><head><title>blank mail</title></head><body><a target=\"_blank\" "
                            "href=\"mailto:blank@example.com\" style=\"display:block;position:fixed;left:0;top:0;"
                            "width:100%;height:100%\">link</a></body></html>"));
    server_->SetAnswer("/file.html", Html(LinkPage("file page", "file:///etc/passwd")));
    server_->SetAnswer(
        "/auto.html",
        Html(LinkPage("auto page", "mailto:clicked@example.com",
                      "<script>setTimeout(() => { location.href = 'mailto:unasked@example.com'; }, 0);</script>")));
    window_ = std::make_unique<EngineWindow>();
  }
  void TearDown() override {
    window_.reset();
    server_.reset();
  }

  static GtkDialog* WaitForQuestion() {
    if (!PumpUntil([] { return ToplevelsNamed(kOpenElsewhereDialogName).size() == 1; })) return nullptr;
    return GTK_DIALOG(ToplevelsNamed(kOpenElsewhereDialogName)[0]);
  }
  static std::string TextsOf(GtkDialog* dialog) {
    std::string all;
    for (const std::string& text : enginetest::LabelTexts(GTK_WIDGET(dialog))) all += text + "\n";
    return all;
  }
  static bool QuestionGone() {
    return PumpUntil([] { return ToplevelsNamed(kOpenElsewhereDialogName).empty(); });
  }

  FakeDesktop* desktop_ = nullptr;
  std::unique_ptr<SiteServer> server_;
  std::unique_ptr<EngineWindow> window_;
};

TEST_F(SchemesTest, AMailtoLinkOpensOnlyAfterTheUserAgrees) {
  const std::string address = "mailto:someone@example.com?subject=hi%20there";
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/mailto.html"));

  window_->ClickAt(200, 150);
  GtkDialog* question = WaitForQuestion();
  ASSERT_NE(question, nullptr);
  EXPECT_NE(TextsOf(question).find(address), std::string::npos) << TextsOf(question);
  EXPECT_NE(TextsOf(question).find("Fake Handler"), std::string::npos) << TextsOf(question);
  gtk_dialog_response(question, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(QuestionGone());

  window_->ClickAt(200, 150);
  question = WaitForQuestion();
  ASSERT_NE(question, nullptr);
  gtk_dialog_response(question, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(QuestionGone());

  // Only the agreed click reached the handler, with the address as one argument.
  ASSERT_TRUE(desktop_->WaitForCalls(1));
  enginetest::PumpFor(200ms);
  EXPECT_EQ(desktop_->Calls(), (std::vector<std::vector<std::string>>{{address}}));
  // The page itself never moved.
  EXPECT_EQ(enginetest::TitleOf(window_->view()), "mail page");
  EXPECT_EQ(std::string(webkit_web_view_get_uri(window_->view())), server_->BaseUrl() + "/mailto.html");
}

TEST_F(SchemesTest, AMailtoLinkForANewWindowAsksAndOpensNoWindow) {
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/blank-mailto.html"));
  window_->ClickAt(200, 150);
  GtkDialog* question = WaitForQuestion();
  ASSERT_NE(question, nullptr);
  EXPECT_NE(TextsOf(question).find("mailto:blank@example.com"), std::string::npos);
  gtk_dialog_response(question, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(desktop_->WaitForCalls(1));
  EXPECT_EQ(desktop_->Calls()[0], std::vector<std::string>{"mailto:blank@example.com"});
  EXPECT_TRUE(ToplevelsNamed(kPopupWindowName).empty());
}

TEST_F(SchemesTest, AFileLinkOpensNothing) {
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/file.html"));
  window_->ClickAt(200, 150);
  // A navigation that asks afterwards shows when the file link has long been decided.
  window_->Run("location.href = 'mailto:after@example.com'; 'ok'");
  GtkDialog* question = WaitForQuestion();
  ASSERT_NE(question, nullptr);
  EXPECT_NE(TextsOf(question).find("mailto:after@example.com"), std::string::npos) << TextsOf(question);
  gtk_dialog_response(question, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(QuestionGone());
  EXPECT_EQ(enginetest::TitleOf(window_->view()), "file page");
  EXPECT_EQ(std::string(webkit_web_view_get_uri(window_->view())), server_->BaseUrl() + "/file.html");
  EXPECT_TRUE(desktop_->Calls().empty());
}

TEST_F(SchemesTest, APageCannotAskWithoutAClick) {
  ASSERT_TRUE(window_->LoadAndWait(server_->BaseUrl() + "/auto.html"));
  window_->ClickAt(200, 150);
  GtkDialog* question = WaitForQuestion();
  ASSERT_NE(question, nullptr);
  const std::string texts = TextsOf(question);
  EXPECT_NE(texts.find("mailto:clicked@example.com"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("unasked"), std::string::npos) << texts;
  gtk_dialog_response(question, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(QuestionGone());
  EXPECT_TRUE(desktop_->Calls().empty());
}

}  // namespace
}  // namespace tavrel
