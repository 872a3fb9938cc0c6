#pragma once

// A move-only owner of one strong GObject reference. Copying is deleted so that every unref
// has exactly one owner; widgets parented into a container are owned by that container and are
// not held here. ComPtr (win32/com_ptr_win32.h) has the same two ways in: Adopt and Retain.

#include <glib-object.h>

#include <utility>

namespace tavrel {

template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller already owns (a *_new() result, a full-transfer return).
  static GObjectRef Adopt(T* object) { return GObjectRef(object); }
  // Adds a reference of its own.
  static GObjectRef Retain(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectRef(object);
  }

  ~GObjectRef() { reset(); }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  explicit GObjectRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace tavrel
