#pragma once

namespace tavrel {

// The process status of a start-up that failed: the -1 of the Windows program.
inline constexpr int kStartupFailureStatus = 255;

// The error box of a failed start-up ("加载启动窗口失败。"), once the user has closed it:
// kStartupFailureStatus. Needs GTK initialised.
int ShowStartupFailureBox();

}  // namespace tavrel
