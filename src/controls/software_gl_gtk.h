#pragma once

// Start-up on a machine without a GPU. There the web engine's first context brings up GL on
// Mesa's software rasterizer only to learn that nothing can be accelerated, and the toolkit
// probes GLX for a GL context that nobody will draw with. Both are the largest costs between
// exec and the window; these helpers take them off the main thread's path, without changing
// what the engine or the toolkit end up doing.

#include <thread>

namespace tavrel {

// True when the kernel offers a GPU render node (/dev/dri/renderD*): GL is then hardware
// accelerated and worth compositing with.
bool HasGpuRenderNode();

// Loads the software GL driver on a worker thread, so that the engine, when it initialises EGL,
// finds the driver already mapped and relocated instead of loading it on the main thread. The
// driver stays loaded for as long as the object lives; the thread is joined before that ends.
// Does nothing when the driver cannot be found or the thread cannot start.
class SoftwareGlDriverPreload {
 public:
  SoftwareGlDriverPreload();
  ~SoftwareGlDriverPreload();
  SoftwareGlDriverPreload(const SoftwareGlDriverPreload&) = delete;
  SoftwareGlDriverPreload& operator=(const SoftwareGlDriverPreload&) = delete;

 private:
  std::thread worker_;
  void* driver_ = nullptr;  // written by the worker, read only after it was joined
};

// While it lives, GTK is initialised with its GL support switched off (GDK_GL=disable), unless
// the user's environment already says what GDK should do with GL. The variable is removed again
// when the object goes, so that programs started later (the desktop's browser) do not inherit
// it. GTK reads it only while it initialises: construct it before gtk_init, end it after.
class ToolkitWithoutGl {
 public:
  ToolkitWithoutGl();
  ~ToolkitWithoutGl();
  ToolkitWithoutGl(const ToolkitWithoutGl&) = delete;
  ToolkitWithoutGl& operator=(const ToolkitWithoutGl&) = delete;

 private:
  bool set_ = false;
};

}  // namespace tavrel
