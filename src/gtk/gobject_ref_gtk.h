#pragma once

// A move-only owner of one strong GObject reference. Copying is deleted so that every unref
// has exactly one owner; widgets parented into a container are owned by that container and are
// not held here.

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

// One signal connection, disconnected when the owner goes unless the instance went first.
// The instance is watched weakly, so disconnecting a handler of a destroyed widget is never tried.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
    if (instance_ != nullptr) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  ~SignalConnection() { Disconnect(); }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      Disconnect();
      instance_ = other.instance_;
      id_ = other.id_;
      if (instance_ != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(instance_), &other.instance_);
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
      }
      other.instance_ = nullptr;
      other.id_ = 0;
    }
    return *this;
  }

  // Leaves the handler connected for the rest of the instance's life and forgets it.
  gulong Release() {
    if (instance_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    instance_ = nullptr;
    return std::exchange(id_, 0);
  }

  void Disconnect() {
    if (instance_ != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
      if (id_ != 0 && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace tavrel
