#include "engine/download_notice_gtk.h"

#include <exception>
#include <utility>

#include "gtk/signal_gtk.h"

namespace tavrel {
namespace {

constexpr guint kNoticeSeconds = 6;
constexpr guint kQuestionSeconds = 60;
constexpr int kMargin = 12;
constexpr char kStateKey[] = "tavrel-notice-state";

// The timer belongs to the notice: whichever ends first (the timer, a click, or the parent
// taking the notice down with it) stops the other. A question's answer runs once, whatever
// ends it.
struct NoticeState {
  guint timer = 0;
  std::function<void(bool)> answered;
};

NoticeState* StateOf(GtkWidget* notice) {
  return static_cast<NoticeState*>(g_object_get_data(G_OBJECT(notice), kStateKey));
}

void Answer(GtkWidget* notice, bool save) {
  NoticeState* state = StateOf(notice);
  if (state == nullptr || !state->answered) return;
  auto answered = std::exchange(state->answered, nullptr);
  try {
    answered(save);
  } catch (const std::exception&) {
    // Out of memory while starting the download: it stays unsaved.
  }
}

gboolean CloseNoticeOnTimer(gpointer data) {
  auto* notice = static_cast<GtkWidget*>(data);
  if (NoticeState* state = StateOf(notice)) state->timer = 0;
  gtk_widget_destroy(notice);
  return G_SOURCE_REMOVE;
}

gboolean CloseNoticeOnClick(GtkWidget* notice, GdkEventButton*, gpointer) {
  gtk_widget_destroy(notice);
  return TRUE;
}

void StopTimerOnDestroy(GtkWidget* notice, gpointer) {
  NoticeState* state = StateOf(notice);
  if (state != nullptr && state->timer != 0) {
    g_source_remove(state->timer);
    state->timer = 0;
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

// A pop-up window that is never given the focus, so the page keeps its caret and its keys, with
// the text in a frame; `extra` (may be null) goes under the text.
GtkWidget* MakeNotice(const char* name, GtkWindow* over, const std::string& text, GtkWidget* extra, guint seconds,
                      std::function<void(bool)> answered) {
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

  auto* state = new NoticeState;
  state->answered = std::move(answered);
  g_object_set_data_full(G_OBJECT(notice), kStateKey, state, [](gpointer p) { delete static_cast<NoticeState*>(p); });
  Connect(notice, gtk_signals::kDestroy, StopTimerOnDestroy, nullptr).Release();
  state->timer = g_timeout_add_seconds(seconds, CloseNoticeOnTimer, notice);

  gtk_widget_show_all(frame);
  PlaceOver(notice, over);
  gtk_widget_show(notice);
  return notice;
}

}  // namespace

GtkWidget* ShowDownloadNotice(GtkWindow* over, const std::string& text) {
  GtkWidget* notice = MakeNotice(kDownloadNoticeName, over, text, nullptr, kNoticeSeconds, nullptr);
  gtk_widget_add_events(notice, GDK_BUTTON_PRESS_MASK);
  Connect(notice, gtk_signals::kButtonPressEvent, CloseNoticeOnClick, nullptr).Release();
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
  GtkWidget* notice = MakeNotice(kDownloadQuestionName, over, text, buttons, kQuestionSeconds, std::move(answered));
  Connect(GTK_BUTTON(save), gtk_signals::kClicked, OnSave, notice).Release();
  Connect(GTK_BUTTON(dont_save), gtk_signals::kClicked, OnDontSave, notice).Release();
  return notice;
}

}  // namespace tavrel
