#include "main_window/input_holder_gtk.h"

#include "gtk/callback_guard_gtk.h"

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
    gdk_event_handler_set(
        +[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  }
  replay_.Cancel();
  held_.WindowGone();
}

void InputHolderGtk::Install() {
  gdk_event_handler_set(&InputHolderGtk::FilterEvent, this, nullptr);
  installed_ = true;
}

void InputHolderGtk::ScheduleReplay() {
  if (held_.size() == 0 || replay_.Pending()) return;
  replay_ = SourceOwner::Idle("the replay of held input", &InputHolderGtk::OnReplay, this, G_PRIORITY_DEFAULT);
}

// Should a replay fail, what is left waits for the next release. A read that a replayed click
// starts may schedule the next replay from in here: this one has ended already.
void InputHolderGtk::OnReplay(InputHolderGtk* holder) {
  holder->held_.ReplayHeld([holder](const EventCopy& event) { return holder->window_.ReachesPage(event.get()); },
                           [](EventCopy& event) { gtk_main_do_event(event.get()); });
}

HeldInputKind InputHolderGtk::KindOf(const GdkEvent* event) const {
  if (window_.IsCloseRequest(event)) return HeldInputKind::CloseRequest;
  if (window_.OpensWindowMenu(event)) return HeldInputKind::WindowMenu;
  if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) return HeldInputKind::Key;
  return HeldInputKind::Other;
}

bool InputHolderGtk::HoldBackOrCloseOn(GdkEvent* event) {
  if (!window_.IsOwnInput(event)) return false;
  return held_.HoldBackOrClose(
      KindOf(event), [event] { return EventCopy(gdk_event_copy(event)); }, [this] { window_.RequestClose(); });
}

void InputHolderGtk::FilterEvent(GdkEvent* event, gpointer self) {
  // Should sorting the event fail, it goes on as if nothing held input back.
  const bool held = GuardCallback("the filter of held input", false,
                                  [&] { return static_cast<InputHolderGtk*>(self)->HoldBackOrCloseOn(event); });
  if (!held) gtk_main_do_event(event);
}

}  // namespace tavrel
