// How labels and buttons draw their texts, read back from what they paint: one line for labels
// (the middle of a long notice in 标签3), marks underlined and not shown, wrapped and cut
// captions in buttons that never grow; and for long texts, of which the controls lay out only
// the part that can show, the same pixels as a layout of the whole text.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/display_text.h"
#include "controls/mnemonic_underlines_gtk.h"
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

// Every pixel that `paint` draws on a widget-sized white surface.
std::vector<std::uint32_t> PixelsOf(GtkWidget* widget, const std::function<void(cairo_t*)>& paint) {
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    pixels.insert(pixels.end(), row, row + width);
  }
  cairo_surface_destroy(surface);
  return pixels;
}

std::vector<std::uint32_t> PixelsOf(GtkWidget* widget) {
  return PixelsOf(widget, [widget](cairo_t* cr) { gtk_widget_draw(widget, cr); });
}

// A centred label's picture as a layout of all of its text draws it: what the label drew before
// it learnt to lay out only the part that shows.
std::vector<std::uint32_t> WholeLayoutPixelsOf(GtkWidget* label, std::string_view narrow) {
  return PixelsOf(label, [&](cairo_t* cr) {
    const int width = gtk_widget_get_allocated_width(label);
    const int height = gtk_widget_get_allocated_height(label);
    gtk_render_background(gtk_widget_get_style_context(label), cr, 0, 0, width, height);
    const MarkedText marked = ParseAmpersandMarks(OnOneLine(ToolkitText(narrow)));
    PangoLayout* layout = gtk_widget_create_pango_layout(label, nullptr);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, marked.shown.data(), static_cast<int>(marked.shown.size()));
    pango_layout_set_attributes(layout, UnderlinesFor(marked).get());
    int text_width = 0;
    int text_height = 0;
    pango_layout_get_pixel_size(layout, &text_width, &text_height);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, (width - text_width) / 2, (height - text_height) / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  });
}

std::size_t DifferingPixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] ? 1 : 0;
  return differing;
}

std::size_t InkPixels(const std::vector<std::uint32_t>& pixels) {
  std::size_t ink = 0;
  for (std::uint32_t pixel : pixels) {
    const unsigned sum = (pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF);
    ink += sum <= 3 * 150 ? 1 : 0;
  }
  return ink;
}

// `unit` (UTF-8) repeated until the text holds `characters` characters of it, in GBK.
std::string RepeatedGbk(std::string_view unit, std::size_t times) {
  const std::string narrow = Gbk(unit);
  std::string text;
  text.reserve(narrow.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += narrow;
  return text;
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
  MainWindowInspector window() { return running_->window(); }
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
}

TEST_F(ControlsDrawingTest, LabelShowsOneLineWithMarksUnderlinedAndNoAmpersand) {
  LabelGtk* label = window().Label(ControlId::Label3);
  label->SetText(Gbk("第一行") + "\r\n" + Gbk("第二&行") + " &&ok");
  Settle();
  EXPECT_EQ(label->shown_text(), "第一行 第二行 &ok");
  const Ink ink = InkOf(window().ControlWidget(ControlId::Label3));
  ASSERT_GE(ink.top, 0);
  EXPECT_LT(ink.bottom - ink.top, 24) << "one line of text, not two";
  // Centred both ways in the 704 x 48 label.
  EXPECT_NEAR((ink.left + ink.right) / 2, 352, 12);
  EXPECT_NEAR((ink.top + ink.bottom) / 2, 24, 5);

  label->SetText("");
  Settle();
  EXPECT_EQ(InkOf(window().ControlWidget(ControlId::Label3)).left, -1) << "an empty label is a plain area";
}

TEST_F(ControlsDrawingTest, WideNoticeShowsItsMiddleCutAtBothEdges) {
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += Gbk("宽");
  window().Label(ControlId::Label3)->SetText(wide);
  Settle();
  const Ink centred = InkOf(window().ControlWidget(ControlId::Label3));
  EXPECT_LE(centred.left, 2);
  EXPECT_GE(centred.right, 701);

  // A left-aligned label starts at its left edge and is cut at its right one.
  window().Label(ControlId::Label1)->SetText(wide);
  Settle();
  const Ink left = InkOf(window().ControlWidget(ControlId::Label1));
  EXPECT_LE(left.left, 2);
  EXPECT_GE(left.right, 59);
  EXPECT_EQ(AllocationOf(window().ControlWidget(ControlId::Label1)).width, 62) << "nothing grows with its text";
  window().Label(ControlId::Label1)->SetText(Gbk("今天更新："));
  window().Label(ControlId::Label3)->SetText("");
}

TEST_F(ControlsDrawingTest, ButtonCaptionsWrapBreakAndLoseWhatDoesNotFit) {
  ButtonGtk* button = window().Button(ControlId::Button2);
  button->SetCaption(Gbk("上") + "\r\n" + Gbk("下"));
  Settle();
  EXPECT_EQ(button->VisibleLineCount(), 2);
  const Ink two = InkOf(window().ControlWidget(ControlId::Button2));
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
  const Ink cut = InkOf(window().ControlWidget(ControlId::Button2));
  EXPECT_GE(cut.top, 1);
  EXPECT_LE(cut.bottom, 30);
  const GdkRectangle rect = AllocationOf(window().ControlWidget(ControlId::Button2));
  EXPECT_EQ(rect.width, 80);
  EXPECT_EQ(rect.height, 32);

  button->SetCaption("Tavrel" + Gbk("影视"));
  Settle();
  EXPECT_EQ(button->VisibleLineCount(), 1);
  button->SetCaption("");
  Settle();
  EXPECT_EQ(InkOf(window().ControlWidget(ControlId::Button2)).left, -1) << "a blank button";
}

TEST_F(ControlsDrawingTest, ButtonMarkIsUnderlinedAndGtkMnemonicsStayOff) {
  ButtonGtk* button = window().Button(ControlId::Button3);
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

  LabelGtk* label = window().Label(ControlId::Label4);
  label->SetText("&Abc");
  Settle();
  const Ink label_mark = InkOf(label->widget());
  label->SetText("Abc");
  Settle();
  EXPECT_GT(label_mark.bottom, InkOf(label->widget()).bottom) << "labels underline their mark too";
  label->SetText(Gbk("版本号：") + "2.0");
}

struct LongNoticeCase {
  const char* what;
  std::string text;
};

// 标签3 lays out only a slice of a long notice around its middle and places it where the whole
// line would put it. Texts of uneven width (the middle in pixels is not the middle in
// characters) and marks, doubled marks and line breaks on every cut the slicing makes.
TEST_F(ControlsDrawingTest, LongCentredNoticeDrawsTheSamePixelsAsAWholeLayout) {
  // clang-format off
  const LongNoticeCase cases[] = {
      {"narrow Latin first, wide Chinese last",
       RepeatedGbk("Tavrel iiii ", 420) + RepeatedGbk("影视今天更新，", 700)},
      {"marks, doubled marks and line breaks everywhere",
       RepeatedGbk("今&天&&更\r\n新A&V\r", 1100)},
      {"a mark right before each line break", RepeatedGbk("影&\r\n视", 2600)},
      {"wide characters first, odd length", RepeatedGbk("WWW影视", 1500) + RepeatedGbk("ilj.,", 401)},
      {"beyond where every piece is measured: even width, the middle estimated",
       RepeatedGbk("影视", 35001)},
  };
  // clang-format on
  LabelGtk* label = window().Label(ControlId::Label3);
  GtkWidget* widget = label->widget();
  for (const LongNoticeCase& c : cases) {
    SCOPED_TRACE(c.what);
    label->SetText(c.text);
    Settle();
    const std::vector<std::uint32_t> drawn = PixelsOf(widget);
    EXPECT_GT(InkPixels(drawn), 1000u) << "the middle of the notice shows";
    EXPECT_EQ(DifferingPixels(drawn, WholeLayoutPixelsOf(widget, c.text)), 0u);
    EXPECT_LE(label->shown_text().size(), 4 * kLaidOutCharacters) << "only the start is named";
  }
  label->SetText("");
}

// A caption shows its first lines and a left-aligned label the start of its line: a text of
// megabytes draws what its first hundred characters draw.
TEST_F(ControlsDrawingTest, HugeCaptionAndLeftLabelDrawWhatTheirStartDraws) {
  std::string huge = Gbk("今天&更新") + "\r\n" + Gbk("电影电视剧") + " &&" + Gbk("综艺动漫");
  const std::string more = Gbk("很长的") + "\r\n&";
  while (huge.size() < 20u * 1024 * 1024) huge += more;
  ButtonGtk* button = window().Button(ControlId::Button2);
  LabelGtk* label = window().Label(ControlId::Label2);
  struct Control {
    const char* what;
    GtkWidget* widget;
    LineBreaks breaks;
    std::function<void(const std::string&)> set;
  };
  const Control controls[] = {
      {"caption", button->widget(), LineBreaks::Kept, [button](const std::string& t) { button->SetCaption(t); }},
      {"left-aligned label", label->widget(), LineBreaks::AsSpaces,
       [label](const std::string& t) { label->SetText(t); }},
  };
  for (const Control& control : controls) {
    SCOPED_TRACE(control.what);
    control.set(std::string(LeadingShownCharacters(huge, control.breaks, 100)));
    Settle();
    const std::vector<std::uint32_t> expected = PixelsOf(control.widget);
    control.set(huge);
    Settle();
    EXPECT_EQ(DifferingPixels(PixelsOf(control.widget), expected), 0u);
  }
  button->SetCaption("Tavrel" + Gbk("影视"));
  label->SetText(Gbk("每晚12点软件按钮+网站同步更新"));
}

}  // namespace
}  // namespace tavrel::guitest
