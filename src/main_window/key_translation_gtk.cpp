#include "main_window/key_translation_gtk.h"

namespace tavrel {
namespace {

constexpr GdkModifierType kModifiers = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);

char CharacterOf(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<char>('a' + (keyval - GDK_KEY_a));
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<char>('a' + (keyval - GDK_KEY_A));
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<char>('0' + (keyval - GDK_KEY_0));
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return static_cast<char>('0' + (keyval - GDK_KEY_KP_0));
  return 0;
}

// The key's meaning without Shift, Ctrl or Alt (Num Lock kept, so keypad keys stay digits
// while it is on), in `group`.
guint UnshiftedKeyval(const GdkEventKey* event, int group) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  const auto state = static_cast<GdkModifierType>(event->state & GDK_MOD2_MASK);
  guint keyval = 0;
  if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, state, group, &keyval, nullptr, nullptr,
                                           nullptr)) {
    return 0;
  }
  return keyval;
}

}  // namespace

KeyPress TranslateKeyPress(const GdkEventKey* event) {
  KeyPress key;
  key.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  key.shift = (event->state & GDK_SHIFT_MASK) != 0;
  key.alt = (event->state & GDK_MOD1_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      key.key = KeyName::Tab;
      return key;
    case GDK_KEY_ISO_Left_Tab:  // what Shift+Tab gives on X
      key.key = KeyName::Tab;
      key.shift = true;
      return key;
    case GDK_KEY_Escape:
      key.key = KeyName::Escape;
      return key;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      key.key = KeyName::Enter;
      return key;
    case GDK_KEY_F1:
      key.key = KeyName::F1;
      return key;
    default:
      break;
  }
  char character = 0;
  if (event->window != nullptr) {
    character = CharacterOf(UnshiftedKeyval(event, event->group));
    if (character == 0 && event->group != 0) character = CharacterOf(UnshiftedKeyval(event, 0));
  }
  if (character == 0) character = CharacterOf(event->keyval);
  if (character != 0) {
    key.key = KeyName::Character;
    key.character = character;
  }
  return key;
}

bool IsAltF4(const GdkEventKey* event) {
  return event->keyval == GDK_KEY_F4 && (event->state & kModifiers) == GDK_MOD1_MASK;
}

}  // namespace tavrel
