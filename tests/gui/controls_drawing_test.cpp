// How labels and buttons draw their texts, read back from what they paint: one line for labels
// (the middle of a long notice in 标签3), marks underlined and not shown, wrapped and cut
// captions in buttons that never grow.

#include <gtest/gtest.h>

#include <string>

#include "controls/display_text.h"
#include "window_fixture.h"

namespace tavrel::guitest {
namespace {

// Which columns of a widget's painting hold text-dark pixels.
struct Ink {
  int left = -1;   // first column with ink, -1 when none
  int right = -1;  // last column with ink
  int top = -1;
  int bottom = -1;
};

Ink InkOf(GtkWidget* widget) {
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  // White behind, so that what the widget leaves unpainted (a button's round corners) is no ink.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Ink ink;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* pixel = data + y * stride + x * 4;
      if (pixel[0] + pixel[1] + pixel[2] > 3 * 150) continue;  // not text-dark
      if (ink.left < 0 || x < ink.left) ink.left = x;
      if (x > ink.right) ink.right = x;
      if (ink.top < 0 || y < ink.top) ink.top = y;
      if (y > ink.bottom) ink.bottom = y;
    }
  }
  cairo_surface_destroy(surface);
  return ink;
}

class ControlsDrawingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartSite().release();
    running_ = new RunningWindow(AddressesOf(*server_));
  }
  static void TearDownTestSuite() {
    delete running_;
    delete server_;
  }
  MainWindowGtk& window() { return running_->window(); }
  void Settle() { PumpFor(30ms); }

  static testsupport::SiteServer* server_;
  static RunningWindow* running_;
};

testsupport::SiteServer* ControlsDrawingTest::server_ = nullptr;
RunningWindow* ControlsDrawingTest::running_ = nullptr;

TEST_F(ControlsDrawingTest, OneLineHelperKeepsWordsApartWithoutLineBreaks) {
  EXPECT_EQ(OnOneLine("a\r\nb\rc\nd"), "a b c d");
  EXPECT_EQ(OnOneLine("end\r\n"), "end ");
  EXPECT_EQ(ToolkitText(std::string("ok\0hidden", 9)), "ok");
  EXPECT_EQ(LeadingPart("ab\xE5\xAD\x97", 4), "ab") << "never half a character";
  EXPECT_EQ(LeadingPart("ab\xE5\xAD\x97", 5), "ab\xE5\xAD\x97");
}

TEST_F(ControlsDrawingTest, LabelShowsOneLineWithMarksUnderlinedAndNoAmpersand) {
  LabelGtk* label = window().Label("标签3");
  label->SetText(Gbk("第一行") + "\r\n" + Gbk("第二&行") + " &&ok");
  Settle();
  EXPECT_EQ(label->shown_text(), "第一行 第二行 &ok");
  const Ink ink = InkOf(window().ControlWidget("标签3"));
  ASSERT_GE(ink.top, 0);
  EXPECT_LT(ink.bottom - ink.top, 24) << "one line of text, not two";
  // Centred both ways in the 704 x 48 label.
  EXPECT_NEAR((ink.left + ink.right) / 2, 352, 12);
  EXPECT_NEAR((ink.top + ink.bottom) / 2, 24, 5);

  label->SetText("");
  Settle();
  EXPECT_EQ(InkOf(window().ControlWidget("标签3")).left, -1) << "an empty label is a plain area";
}

TEST_F(ControlsDrawingTest, WideNoticeShowsItsMiddleCutAtBothEdges) {
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += Gbk("宽");
  window().Label("标签3")->SetText(wide);
  Settle();
  const Ink centred = InkOf(window().ControlWidget("标签3"));
  EXPECT_LE(centred.left, 2);
  EXPECT_GE(centred.right, 701);

  // A left-aligned label starts at its left edge and is cut at its right one.
  window().Label("标签1")->SetText(wide);
  Settle();
  const Ink left = InkOf(window().ControlWidget("标签1"));
  EXPECT_LE(left.left, 2);
  EXPECT_GE(left.right, 59);
  EXPECT_EQ(AllocationOf(window().ControlWidget("标签1")).width, 62) << "nothing grows with its text";
  window().Label("标签1")->SetText(Gbk("今天更新："));
  window().Label("标签3")->SetText("");
}

TEST_F(ControlsDrawingTest, ButtonCaptionsWrapBreakAndLoseWhatDoesNotFit) {
  ButtonGtk* button = window().Button("按钮2");
  button->SetCaption(Gbk("上") + "\r\n" + Gbk("下"));
  Settle();
  EXPECT_EQ(button->VisibleLineCount(), 2);
  const Ink two = InkOf(window().ControlWidget("按钮2"));
  ASSERT_GE(two.left, 0);
  EXPECT_NEAR((two.left + two.right) / 2, 40, 4) << "centred";
  EXPECT_GT(two.bottom - two.top, 14) << "two lines, one above the other";

  button->SetCaption(Gbk("今天更新的电影电视剧"));  // wider than 80 pixels, no spaces
  Settle();
  EXPECT_EQ(button->VisibleLineCount(), 2);

  std::string many;
  for (int i = 0; i < 40; ++i) many += Gbk("字");
  button->SetCaption(many);
  Settle();
  EXPECT_EQ(button->VisibleLineCount(), 2) << "lines beyond the height are left out";
  const Ink cut = InkOf(window().ControlWidget("按钮2"));
  EXPECT_GE(cut.top, 1);
  EXPECT_LE(cut.bottom, 30);
  const GdkRectangle rect = AllocationOf(window().ControlWidget("按钮2"));
  EXPECT_EQ(rect.width, 80);
  EXPECT_EQ(rect.height, 32);

  button->SetCaption("Tavrel" + Gbk("影视"));
  Settle();
  EXPECT_EQ(button->VisibleLineCount(), 1);
  button->SetCaption("");
  Settle();
  EXPECT_EQ(InkOf(window().ControlWidget("按钮2")).left, -1) << "a blank button";
}

TEST_F(ControlsDrawingTest, ButtonMarkIsUnderlinedAndGtkMnemonicsStayOff) {
  ButtonGtk* button = window().Button("按钮3");
  button->SetCaption("Ab_c");
  EXPECT_EQ(button->shown_caption(), "Ab_c") << "an underscore is only an underscore";
  button->SetCaption("&Abc");
  EXPECT_EQ(button->shown_caption(), "Abc");
  EXPECT_FALSE(gtk_button_get_use_underline(GTK_BUTTON(button->widget())));
  Settle();
  const Ink with_mark = InkOf(button->widget());
  button->SetCaption("Abc");
  Settle();
  const Ink without = InkOf(button->widget());
  EXPECT_GT(with_mark.bottom, without.bottom) << "the underline lies below the text";
  button->SetCaption("Tavrel" + Gbk("影视"));

  LabelGtk* label = window().Label("标签4");
  label->SetText("&Abc");
  Settle();
  const Ink label_mark = InkOf(label->widget());
  label->SetText("Abc");
  Settle();
  EXPECT_GT(label_mark.bottom, InkOf(label->widget()).bottom) << "labels underline their mark too";
  label->SetText(Gbk("版本号：") + "2.0");
}

}  // namespace
}  // namespace tavrel::guitest
