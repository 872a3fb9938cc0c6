#pragma once

#include <string>

namespace tavrel {

// What the layout gives the embedded browser.
struct BrowserBoxSettings {
  int FontSize = 2;      // 0 "最小" .. 4 "最大"; values outside are clamped
  bool Offline = false;  // read pages from the cache only
  bool Silent = false;   // keep the engine from showing dialogs of its own
  std::string url;       // narrow (GBK) address to show first; empty: none
};

}  // namespace tavrel
