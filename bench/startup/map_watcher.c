/* Reports top-level windows as the X server maps them, for start-up timings that do not depend
 * on how often a client polls. One line per map, flushed at once:
 *   <CLOCK_MONOTONIC milliseconds> <window id> <_NET_WM_PID or 0> <width>x<height>
 * The first line, "ready", comes once the watcher is listening. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <time.h>

static long WindowPid(Display* display, Window window, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = NULL;
  long pid = 0;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data != NULL) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = (long)*(unsigned long*)data;
    XFree(data);
  }
  return pid;
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "map_watcher: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    XWindowAttributes attributes;
    int width = 0, height = 0;
    if (XGetWindowAttributes(display, event.xmap.window, &attributes)) {
      width = attributes.width;
      height = attributes.height;
    }
    printf("%.3f %lu %ld %dx%d\n", now.tv_sec * 1000.0 + now.tv_nsec / 1e6, (unsigned long)event.xmap.window,
           WindowPid(display, event.xmap.window, pid_atom), width, height);
    if (fflush(stdout) != 0) return 0;
  }
}
