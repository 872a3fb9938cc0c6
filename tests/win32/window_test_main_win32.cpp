// The window tests run on an OLE thread, as the program does.

#include <gtest/gtest.h>

#include "win32/ole_scope_win32.h"

int main(int argc, char** argv) {
  tavrel::win32::OleScope ole;
  if (!ole.initialised()) return 1;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
