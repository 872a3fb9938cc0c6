#include "app/input_holder_gtk.h"

namespace tavrel {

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

void InputHolderGtk::Release() {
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
