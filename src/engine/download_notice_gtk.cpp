#include "engine/download_notice_gtk.h"

#include "controls/signal_gtk.h"

namespace tavrel {
namespace {

constexpr guint kNoticeSeconds = 6;
constexpr int kMargin = 12;

// The timer belongs to the notice: whichever ends first (the timer, a click, or the parent
// taking the notice down with it) stops the other.
struct NoticeState {
  guint timer = 0;
};

gboolean CloseNoticeOnTimer(gpointer data) {
  auto* notice = static_cast<GtkWidget*>(data);
  auto* state = static_cast<NoticeState*>(g_object_get_data(G_OBJECT(notice), "tavrel-notice-state"));
  if (state != nullptr) state->timer = 0;
  gtk_widget_destroy(notice);
  return G_SOURCE_REMOVE;
}

gboolean CloseNoticeOnClick(GtkWidget* notice, GdkEventButton*, gpointer) {
  gtk_widget_destroy(notice);
  return TRUE;
}

void StopTimerOnDestroy(GtkWidget* notice, gpointer) {
  auto* state = static_cast<NoticeState*>(g_object_get_data(G_OBJECT(notice), "tavrel-notice-state"));
  if (state != nullptr && state->timer != 0) {
    g_source_remove(state->timer);
    state->timer = 0;
  }
  g_signal_handlers_disconnect_by_func(notice, reinterpret_cast<gpointer>(CloseNoticeOnClick), nullptr);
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

}  // namespace

GtkWidget* ShowDownloadNotice(GtkWindow* over, const std::string& text) {
  // A pop-up window is never given the focus, so the page keeps its caret and its keys.
  GtkWidget* notice = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_set_name(notice, kDownloadNoticeName);
  gtk_window_set_type_hint(GTK_WINDOW(notice), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_window_set_accept_focus(GTK_WINDOW(notice), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(notice), FALSE);
  if (over != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(notice), over);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(notice), TRUE);
  }

  GtkWidget* frame = gtk_frame_new(nullptr);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_widget_set_margin_start(label, 10);
  gtk_widget_set_margin_end(label, 10);
  gtk_widget_set_margin_top(label, 8);
  gtk_widget_set_margin_bottom(label, 8);
  gtk_container_add(GTK_CONTAINER(frame), label);
  gtk_container_add(GTK_CONTAINER(notice), frame);
  gtk_widget_add_events(notice, GDK_BUTTON_PRESS_MASK);

  auto* state = new NoticeState;
  g_object_set_data_full(G_OBJECT(notice), "tavrel-notice-state", state,
                         [](gpointer p) { delete static_cast<NoticeState*>(p); });
  Connect(notice, gtk_signals::kButtonPressEvent, CloseNoticeOnClick, nullptr).Release();
  Connect(notice, gtk_signals::kDestroy, StopTimerOnDestroy, nullptr).Release();
  state->timer = g_timeout_add_seconds(kNoticeSeconds, CloseNoticeOnTimer, notice);

  gtk_widget_show_all(frame);
  PlaceOver(notice, over);
  gtk_widget_show(notice);
  return notice;
}

}  // namespace tavrel
