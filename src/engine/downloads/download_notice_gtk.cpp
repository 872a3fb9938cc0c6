#include "engine/downloads/download_notice_gtk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "gtk/gobject_ref_gtk.h"
#include "gtk/instance_state_gtk.h"
#include "gtk/signal_gtk.h"
#include "gtk/source_gtk.h"

namespace tavrel {
namespace {

constexpr std::chrono::seconds kNoticeTime{6};
constexpr std::chrono::seconds kQuestionTime{60};
constexpr int kMargin = 12;

// The timers belong to the notice: whichever ends first (the timer, a click, or the parent
// taking the notice down with it) stops the other. A question's answer runs once, whatever
// ends it; its buttons wake once, the first time it is on screen.
struct NoticeState {
  SourceOwner timer;
  SourceOwner wake;
  bool woken = false;
  std::function<void(bool)> answered;
};

constexpr InstanceKey<NoticeState> kStateKey{"tavrel-notice-state"};

NoticeState* StateOf(GtkWidget* notice) { return KeptOn(notice, kStateKey); }

void Answer(GtkWidget* notice, bool save) {
  NoticeState* state = StateOf(notice);
  if (state == nullptr || !state->answered) return;
  auto answered = std::exchange(state->answered, nullptr);
  answered(save);
}

void CloseNoticeOnTimer(GtkWidget* notice) { gtk_widget_destroy(notice); }

gboolean CloseNoticeOnClick(GtkWidget* notice, GdkEventButton*, gpointer) {
  gtk_widget_destroy(notice);
  return TRUE;
}

void StopTimersOnDestroy(GtkWidget* notice, gpointer) {
  if (NoticeState* state = StateOf(notice)) {
    state->timer.Cancel();
    state->wake.Cancel();
  }
  Answer(notice, false);
}

void OnSave(GtkButton*, GtkWidget* notice) {
  Answer(notice, true);
  gtk_widget_destroy(notice);
}

void OnDontSave(GtkButton*, GtkWidget* notice) {
  Answer(notice, false);
  gtk_widget_destroy(notice);
}

void PlaceOver(GtkWidget* notice, GtkWindow* over) {
  GdkWindow* parent_window = over != nullptr ? gtk_widget_get_window(GTK_WIDGET(over)) : nullptr;
  if (parent_window == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(parent_window, &x, &y);
  const int parent_width = gtk_widget_get_allocated_width(GTK_WIDGET(over));
  int width = 0;
  gtk_widget_get_preferred_width(notice, nullptr, &width);
  gtk_window_move(GTK_WINDOW(notice), x + parent_width - width - kMargin, y + kMargin);
}

double DistanceToRect(int px, int py, const GdkRectangle& rect) {
  const int dx = std::max({rect.x - px, 0, px - (rect.x + rect.width)});
  const int dy = std::max({rect.y - py, 0, py - (rect.y + rect.height)});
  return std::hypot(static_cast<double>(dx), static_cast<double>(dy));
}

// A question goes to the corner of the window farthest from the pointer, so that a click the
// page lured the user into does not land on it.
void PlaceAwayFromPointer(GtkWidget* question, GtkWindow* over) {
  GdkWindow* parent_window = over != nullptr ? gtk_widget_get_window(GTK_WIDGET(over)) : nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(question));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (parent_window == nullptr || pointer == nullptr) {
    PlaceOver(question, over);
    return;
  }
  int px = 0;
  int py = 0;
  gdk_device_get_position(pointer, nullptr, &px, &py);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(parent_window, &x, &y);
  const int parent_width = gtk_widget_get_allocated_width(GTK_WIDGET(over));
  const int parent_height = gtk_widget_get_allocated_height(GTK_WIDGET(over));
  int width = 0;
  int height = 0;
  gtk_widget_get_preferred_width(question, nullptr, &width);
  gtk_widget_get_preferred_height_for_width(question, width, nullptr, &height);
  const int left = x + kMargin;
  const int right = x + parent_width - width - kMargin;
  const int top = y + kMargin;
  const int bottom = y + parent_height - height - kMargin;
  const GdkRectangle corners[] = {{right, top, width, height},
                                  {left, top, width, height},
                                  {right, bottom, width, height},
                                  {left, bottom, width, height}};
  const GdkRectangle* best = &corners[0];
  for (const GdkRectangle& corner : corners) {
    if (DistanceToRect(px, py, corner) > DistanceToRect(px, py, *best)) best = &corner;
  }
  gtk_window_move(GTK_WINDOW(question), best->x, best->y);
}

// A pop-up window that is never given the focus, so the page keeps its caret and its keys, with
// the text in a frame; `extra` (may be null) goes under the text.
GtkWidget* MakeNotice(const char* name, GtkWindow* over, const std::string& text, GtkWidget* extra,
                      std::chrono::seconds shown_for, std::function<void(bool)> answered,
                      void (*place)(GtkWidget*, GtkWindow*)) {
  GtkWidget* notice = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_set_name(notice, name);
  gtk_window_set_type_hint(GTK_WINDOW(notice), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_window_set_accept_focus(GTK_WINDOW(notice), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(notice), FALSE);
  if (over != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(notice), over);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(notice), TRUE);
  }

  GtkWidget* frame = gtk_frame_new(nullptr);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_container_add(GTK_CONTAINER(box), label);
  if (extra != nullptr) gtk_container_add(GTK_CONTAINER(box), extra);
  gtk_widget_set_margin_start(box, 10);
  gtk_widget_set_margin_end(box, 10);
  gtk_widget_set_margin_top(box, 8);
  gtk_widget_set_margin_bottom(box, 8);
  gtk_container_add(GTK_CONTAINER(frame), box);
  gtk_container_add(GTK_CONTAINER(notice), frame);

  NoticeState* state = KeepForLifeOf(notice, kStateKey, std::make_unique<NoticeState>());
  state->answered = std::move(answered);
  ConnectForLifeOf(notice, gtk_signals::kDestroy, StopTimersOnDestroy, nullptr);
  state->timer = SourceOwner::TimeoutSeconds("a download notice's time", shown_for, CloseNoticeOnTimer, notice);

  gtk_widget_show_all(frame);
  place(notice, over);
  gtk_widget_show(notice);
  return notice;
}

// The timer holds a reference on the buttons, so whatever order the question and its buttons
// go in, it has nothing dangling to wake.
void WakeButtonsLater(GtkWidget* notice, GtkWidget* buttons) {
  NoticeState* state = StateOf(notice);
  if (state == nullptr || std::exchange(state->woken, true)) return;
  state->wake = SourceOwner::Timeout(
      "a download question's guard", kQuestionGuard,
      [](GObjectRef<GtkWidget>* kept) { gtk_widget_set_sensitive(kept->get(), TRUE); },
      std::make_shared<GObjectRef<GtkWidget>>(GObjectRef<GtkWidget>::Retain(buttons)));
}

void OnQuestionMapped(GtkWidget* notice, GtkWidget* buttons) { WakeButtonsLater(notice, buttons); }

}  // namespace

GtkWidget* ShowDownloadNotice(GtkWindow* over, const std::string& text) {
  GtkWidget* notice = MakeNotice(kDownloadNoticeName, over, text, nullptr, kNoticeTime, nullptr, PlaceOver);
  gtk_widget_add_events(notice, GDK_BUTTON_PRESS_MASK);
  ConnectForLifeOf(notice, gtk_signals::kButtonPressEvent, CloseNoticeOnClick, nullptr);
  return notice;
}

GtkWidget* AskAboutDownload(GtkWindow* over, const std::string& text, std::function<void(bool save)> answered) {
  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 6);
  GtkWidget* dont_save = gtk_button_new_with_label("不保存");
  GtkWidget* save = gtk_button_new_with_label("保存");
  gtk_container_add(GTK_CONTAINER(buttons), dont_save);
  gtk_container_add(GTK_CONTAINER(buttons), save);
  // The buttons wake only a moment after the question is on screen: a click that was already
  // on its way when it appeared answers nothing.
  gtk_widget_set_sensitive(buttons, FALSE);
  GtkWidget* notice =
      MakeNotice(kDownloadQuestionName, over, text, buttons, kQuestionTime, std::move(answered), PlaceAwayFromPointer);
  ConnectForLifeOf(GTK_BUTTON(save), gtk_signals::kClicked, OnSave, notice);
  ConnectForLifeOf(GTK_BUTTON(dont_save), gtk_signals::kClicked, OnDontSave, notice);
  if (gtk_widget_get_mapped(notice)) {
    WakeButtonsLater(notice, buttons);
  } else {
    ConnectForLifeOf(notice, gtk_signals::kMap, OnQuestionMapped, buttons);
  }
  return notice;
}

}  // namespace tavrel
