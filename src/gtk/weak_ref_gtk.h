#pragma once

// A weak reference to a GObject: it never keeps the object alive and reads null from the
// moment the object is disposed (a destroyed widget, a finalized download), so whatever holds
// it never reaches an object that has gone. Copies are references of their own to the same
// object. For the thread that owns the object, as GTK's objects are.

#include <glib-object.h>

namespace tavrel {

template <typename T>
class WeakRef {
 public:
  WeakRef() = default;
  explicit WeakRef(T* object) { Watch(object); }
  ~WeakRef() { Unwatch(); }
  WeakRef(const WeakRef& other) { Watch(other.get()); }
  WeakRef& operator=(const WeakRef& other) {
    if (this != &other) reset(other.get());
    return *this;
  }

  // The object, without a reference of its own, or null once it has gone.
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset(T* object = nullptr) {
    Unwatch();
    Watch(object);
  }

 private:
  void Watch(T* object) {
    object_ = object;
    if (object_ != nullptr) g_object_add_weak_pointer(G_OBJECT(object_), Slot());
  }
  void Unwatch() {
    if (object_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(object_), Slot());
    object_ = nullptr;
  }
  gpointer* Slot() { return reinterpret_cast<gpointer*>(&object_); }

  T* object_ = nullptr;
};

}  // namespace tavrel
