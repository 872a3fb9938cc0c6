#include "window/close_keys.h"

namespace tavrel {

CloseKeyMeaning MeaningForClosing(const KeyPress& key, bool system_close, bool page_fullscreen) {
  if (system_close) return CloseKeyMeaning::ClosesWindow;
  if (!IsCloseKey(key)) return CloseKeyMeaning::None;
  return page_fullscreen ? CloseKeyMeaning::LeavesFullscreen : CloseKeyMeaning::ClosesWindow;
}

}  // namespace tavrel
