#pragma once

namespace tavrel::win32 {

// The error box of a failed start-up ("启动窗口载入失败。"), once the user has closed it: -1,
// the process status of a failed start.
int ShowStartupFailureBox();

}  // namespace tavrel::win32
