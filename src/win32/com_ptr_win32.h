#pragma once

// A move-only owner of one COM interface pointer: Release() exactly once, when it goes. Its two
// ways in are spelt as GObjectRef's (gtk/gobject_ref_gtk.h): Adopt a reference the caller
// holds, Retain one of its own.

#include <objbase.h>

#include <utility>

namespace tavrel::win32 {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds (as CoCreateInstance hands one out).
  static ComPtr Adopt(Interface* pointer) {
    ComPtr owner;
    owner.pointer_ = pointer;
    return owner;
  }
  // Adds a reference of its own.
  static ComPtr Retain(Interface* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return Adopt(pointer);
  }
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }

  void Reset() {
    if (Interface* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  Interface* Get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // For out-parameters of calls that hand out a new reference.
  Interface** Receive() {
    Reset();
    return &pointer_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

  template <typename Other>
  ComPtr<Other> Query(REFIID iid) const {
    ComPtr<Other> result;
    if (pointer_ != nullptr) pointer_->QueryInterface(iid, result.ReceiveVoid());
    return result;
  }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace tavrel::win32
