#include "main_window/input_holder_gtk.h"

namespace tavrel {

bool IsUserInputEvent(const GdkEvent* event) {
  switch (event->type) {
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
    case GDK_SCROLL:
    case GDK_PROXIMITY_IN:
    case GDK_PROXIMITY_OUT:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
      return true;
    default:
      return false;
  }
}

InputHolderGtk::~InputHolderGtk() {
  if (installed_) {
    gdk_event_handler_set(+[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  }
  if (replay_source_ != 0) g_source_remove(replay_source_);
  held_.WindowGone();
}

void InputHolderGtk::Install() {
  gdk_event_handler_set(&InputHolderGtk::FilterEvent, this, nullptr);
  installed_ = true;
}

void InputHolderGtk::ScheduleReplay() {
  if (held_.size() == 0 || replay_source_ != 0) return;
  replay_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &InputHolderGtk::OnReplay, this, nullptr);
}

gboolean InputHolderGtk::OnReplay(gpointer self) {
  auto* holder = static_cast<InputHolderGtk*>(self);
  holder->replay_source_ = 0;
  try {
    holder->held_.ReplayHeld([holder](const EventCopy& event) { return holder->window_.ReachesPage(event.get()); },
                             [](EventCopy& event) { gtk_main_do_event(event.get()); });
  } catch (...) {
    // What is left waits for the next release.
  }
  return G_SOURCE_REMOVE;
}

HeldInputKind InputHolderGtk::KindOf(const GdkEvent* event) const {
  if (window_.IsCloseRequest(event)) return HeldInputKind::CloseRequest;
  if (window_.OpensWindowMenu(event)) return HeldInputKind::WindowMenu;
  if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) return HeldInputKind::Key;
  return HeldInputKind::Other;
}

bool InputHolderGtk::HoldBackOrCloseOn(GdkEvent* event) {
  if (!window_.IsOwnInput(event)) return false;
  switch (held_.Offer(KindOf(event), [event] { return EventCopy(gdk_event_copy(event)); })) {
    case HeldInputVerdict::Pass: return false;
    case HeldInputVerdict::Held: return true;
    case HeldInputVerdict::CloseNow: window_.RequestClose(); return true;
  }
  return false;
}

void InputHolderGtk::FilterEvent(GdkEvent* event, gpointer self) {
  bool held = false;
  try {
    held = static_cast<InputHolderGtk*>(self)->HoldBackOrCloseOn(event);
  } catch (...) {
    held = false;  // the event goes on as if nothing held input back
  }
  if (!held) gtk_main_do_event(event);
}

}  // namespace tavrel
