#pragma once

#include <ole2.h>

namespace tavrel::win32 {

// OLE for the UI thread (a single-threaded apartment), from the start of the program to its
// end. The embedded browser needs it.
class OleScope {
 public:
  OleScope() : initialised_(SUCCEEDED(OleInitialize(nullptr))) {}
  ~OleScope() {
    if (initialised_) OleUninitialize();
  }
  OleScope(const OleScope&) = delete;
  OleScope& operator=(const OleScope&) = delete;

  bool initialised() const { return initialised_; }

 private:
  bool initialised_;
};

}  // namespace tavrel::win32
