// What the window shows after the seven start-up reads, from the bytes the site sent: titles and
// captions in GBK, line breaks, zero bytes, error pages, an unreachable site; and that nothing
// is on the screen before the last read has ended.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/layout.h"
#include "window_fixture.h"

namespace tavrel::guitest {
namespace {

using testsupport::Answer;

using enum ControlId;
const ControlId kSiteButtons[] = {Button1, Button2, Button3, Button4, Button5};

std::string AccessibleName(GtkWidget* widget) {
  const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
  return name == nullptr ? std::string() : std::string(name);
}

TEST(WindowPopulationTest, AppliesEachFileToItsTargetAsSent) {
  auto server = StartSite();
  server->SetAnswer("/eyy/biaoti.txt", Answer::Text(Gbk("影视大全") + "\r\n"));
  server->SetAnswer("/eyy/11.txt", Answer::Text(Gbk("上行") + "\r\n" + Gbk("下行")));
  server->SetAnswer("/eyy/22.txt", Answer::Text(std::string("ab\0cd", 5)));
  server->SetAnswer("/eyy/33.txt", Answer::Text("<html>Not Found</html>", "HTTP/1.0 404 Not Found"));
  server->SetAnswer("/eyy/44.txt", Answer::Text(""));
  server->SetAnswer("/eyy/gonggao.txt", Answer::Text(Gbk("通知：") + "&&1\r\n2"));
  RunningWindow running(AddressesOf(*server));
  MainWindowInspector window = running.window();

  EXPECT_EQ(window.title(), Gbk("影视大全") + "\r\n");
  EXPECT_STREQ(gtk_window_get_title(window.window()), "影视大全 ") << "the caption bar keeps one line";
  EXPECT_EQ(window.ControlText(ControlId::Button1), Gbk("上行") + "\r\n" + Gbk("下行"));
  EXPECT_EQ(window.Button(ControlId::Button1)->shown_caption(), "上行\r\n下行");
  EXPECT_EQ(window.Button(ControlId::Button1)->VisibleLineCount(), 2);
  EXPECT_EQ(window.ControlText(ControlId::Button2), "ab") << "a text ends at its first zero byte";
  EXPECT_EQ(window.ControlText(ControlId::Button3), "<html>Not Found</html>");
  EXPECT_EQ(window.ControlText(ControlId::Button4), "");
  EXPECT_EQ(AccessibleName(window.ControlWidget(ControlId::Button4)), "");
  EXPECT_EQ(window.ControlText(ControlId::Button5), Gbk("纪录片"));
  EXPECT_EQ(AccessibleName(window.ControlWidget(ControlId::Button5)), "纪录片");
  EXPECT_EQ(window.Label(ControlId::Label3)->shown_text(), "通知：&1 2");
  EXPECT_EQ(AccessibleName(window.ControlWidget(ControlId::Label3)), "通知：&1 2");
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(window.ControlWidget(ControlId::Label3))), ATK_ROLE_LABEL);

  // The seven reads, in the table's order, each after the one before had ended.
  std::vector<std::string> targets;
  for (const auto& request : server->Requests()) {
    if (request.target != "/") targets.push_back(request.target);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"/eyy/biaoti.txt", "/eyy/11.txt", "/eyy/22.txt", "/eyy/33.txt",
                                               "/eyy/44.txt", "/eyy/55.txt", "/eyy/gonggao.txt"}));
}

TEST(WindowPopulationTest, UnreachableSiteEmptiesTitleCaptionsAndNoticeButKeepsTheRest) {
  std::string dead_base;
  {
    auto server = StartSite();
    dead_base = server->BaseUrl(0);
  }  // the port is closed now: every read is refused
  RunningWindow running(SiteAddresses{dead_base, dead_base, dead_base + "/"});
  MainWindowInspector window = running.window();
  EXPECT_EQ(window.title(), "");
  EXPECT_STREQ(gtk_window_get_title(window.window()), "");
  EXPECT_TRUE(gtk_widget_get_visible(window.header_bar())) << "an empty title keeps the caption bar and close box";
  for (ControlId button : kSiteButtons) EXPECT_EQ(window.ControlText(button), "") << NameOf(button);
  EXPECT_EQ(window.ControlText(ControlId::Label3), "");
  for (const ControlLayout& control : MainWindowLayout()) {
    const ControlId id = control.id;
    if (id == Button1 || id == Button2 || id == Button3 || id == Button4 || id == Button5 || id == Label3 ||
        id == Browser) {
      continue;
    }
    EXPECT_EQ(window.ControlText(id), control.builtin_text) << control.name;
  }
  const XGeometry geometry = XGeometryOf(GuiEnvironment::Get()->display(), XidOf(window.window()));
  EXPECT_EQ(geometry.width, 715);
  EXPECT_EQ(geometry.height, 540);
}

TEST(WindowPopulationTest, WindowStaysHiddenUntilTheSeventhReadHasEnded) {
  auto server = StartSite();
  const std::string display = GuiEnvironment::Get()->display();
  std::mutex mutex;
  std::vector<std::size_t> visible_during_read;  // viewable windows seen while each read was answered
  for (const char* path : {"/eyy/biaoti.txt", "/eyy/11.txt", "/eyy/22.txt", "/eyy/33.txt", "/eyy/44.txt", "/eyy/55.txt",
                           "/eyy/gonggao.txt"}) {
    server->SetHandler(path, [&, path = std::string(path)](const testsupport::RecordedRequest&) {
      const std::size_t viewable = ViewableNamedToplevels(display).size();
      {
        std::lock_guard<std::mutex> lock(mutex);
        visible_during_read.push_back(viewable);
      }
      Answer answer = Answer::Text(Gbk("慢"));
      answer.delay = 300ms;
      return answer;
    });
  }
  ASSERT_TRUE(ViewableNamedToplevels(display).empty()) << "another test left a window open";
  RunningWindow running(AddressesOf(*server));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(visible_during_read, std::vector<std::size_t>(7, 0));
  }
  EXPECT_TRUE(PumpUntil([&] { return ViewableNamedToplevels(display).size() == 1; }));
  EXPECT_EQ(running.window().ControlText(ControlId::Label3), Gbk("慢"));
  // Meanwhile the event loop ran: the engine asked for the home page before the last read ended.
  std::optional<testsupport::RecordedRequest> home;
  std::optional<testsupport::RecordedRequest> notice;
  for (const auto& request : server->Requests()) {
    if (request.target == "/" && !home) home = request;
    if (request.target == "/eyy/gonggao.txt") notice = request;
  }
  ASSERT_TRUE(home && notice);
  EXPECT_LT(home->arrival, notice->arrival + 300ms) << "the home page was asked for only after the seventh read";
}

TEST(WindowPopulationTest, HugeInvalidAndControlCharacterTextsAreShownWithoutHarm) {
  auto server = StartSite();
  std::string huge;
  while (huge.size() < (1u << 20)) huge += Gbk("很长的按钮文字 ") + "long caption ";
  server->SetAnswer("/eyy/11.txt", Answer::Text(huge));
  server->SetAnswer("/eyy/22.txt", Answer::Text("\x81\x20\xff"
                                                "A\x80"));
  server->SetAnswer("/eyy/33.txt", Answer::Text("\x01\x02\t\x1b[31m\x7f&"));
  server->SetAnswer("/eyy/biaoti.txt", Answer::Text(huge));
  server->SetAnswer("/eyy/gonggao.txt", Answer::Text(huge));
  RunningWindow running(AddressesOf(*server));
  MainWindowInspector window = running.window();
  EXPECT_EQ(window.ControlText(ControlId::Button1).size(), huge.size());
  EXPECT_EQ(window.ControlText(ControlId::Label3).size(), huge.size());
  // Invalid GBK becomes U+FFFD for display; the rest of the text stays.
  const std::string shown = window.Button(ControlId::Button2)->shown_caption();
  EXPECT_NE(shown.find("\xEF\xBF\xBD"), std::string::npos) << shown;
  EXPECT_NE(shown.find('A'), std::string::npos) << shown;
  // Draw everything once more, and the huge ones keep to their rectangles.
  gtk_widget_queue_draw(GTK_WIDGET(window.window()));
  PumpFor(100ms);
  EXPECT_GE(window.Button(ControlId::Button1)->VisibleLineCount(), 1);
  EXPECT_LE(window.Button(ControlId::Button1)->VisibleLineCount(), 3);
  const GdkRectangle button = AllocationOf(window.ControlWidget(ControlId::Button1));
  EXPECT_EQ(button.width, 80);
  EXPECT_EQ(button.height, 32);
  const XGeometry geometry = XGeometryOf(GuiEnvironment::Get()->display(), XidOf(window.window()));
  EXPECT_EQ(geometry.width, 715);
  EXPECT_EQ(geometry.height, 540);
}

TEST(WindowPopulationTest, ALongTitleIsCutInTheCaptionBarAndNeverWidensTheWindow) {
  // Sixty Chinese characters asked the caption bar for about 790 pixels.
  for (const int characters : {60, 120, 2000}) {
    SCOPED_TRACE(characters);
    auto server = StartSite();
    std::string title;
    for (int i = 0; i < characters; ++i) title += Gbk("长");
    server->SetAnswer("/eyy/biaoti.txt", Answer::Text(title));
    RunningWindow running(AddressesOf(*server));
    MainWindowInspector window = running.window();
    EXPECT_EQ(window.title(), title);
    const XGeometry geometry = XGeometryOf(GuiEnvironment::Get()->display(), XidOf(window.window()));
    EXPECT_EQ(geometry.width, 715);
    EXPECT_EQ(geometry.height, 540);
  }
}

}  // namespace
}  // namespace tavrel::guitest
