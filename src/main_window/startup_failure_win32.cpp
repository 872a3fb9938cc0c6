#include "main_window/startup_failure_win32.h"

#include <windows.h>

namespace tavrel::win32 {

int ShowStartupFailureBox() {
  // "启动窗口载入失败。" and "Tavrel影视软件" in GBK, the code page of every text of the program.
  static constexpr char kText[] = "\xc6\xf4\xb6\xaf\xb4\xb0\xbf\xda\xd4\xd8\xc8\xeb\xca\xa7\xb0\xdc\xa1\xa3";
  static constexpr char kCaption[] = "Tavrel\xd3\xb0\xca\xd3\xc8\xed\xbc\xfe";
  MessageBoxA(nullptr, kText, kCaption, MB_OK | MB_ICONERROR);
  return -1;
}

}  // namespace tavrel::win32
