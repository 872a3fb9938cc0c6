#pragma once

#include <gtk/gtk.h>

namespace tavrel {

// Holds a window without keeping it alive: the pointer turns null when the window is
// finalized, so a download or a page opened from the window never reaches a dead one.
class WeakWindow {
 public:
  explicit WeakWindow(GtkWindow* window) : window_(window) {
    if (window_ != nullptr) g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  ~WeakWindow() {
    if (window_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  WeakWindow(const WeakWindow&) = delete;
  WeakWindow& operator=(const WeakWindow&) = delete;

  GtkWindow* get() const { return window_; }

 private:
  GtkWindow* window_;
};

}  // namespace tavrel
