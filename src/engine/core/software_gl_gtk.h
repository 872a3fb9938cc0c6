#pragma once

// Start-up on a machine without a GPU. There the web engine's first context brings up GL on
// Mesa's software rasterizer only to learn that nothing can be accelerated, That is the largest
// cost between exec and the window; the preload below takes it off the main thread's path,
// without changing what the engine ends up doing.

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

}  // namespace tavrel
