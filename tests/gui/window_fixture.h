#pragma once

// Shared by the window tests: a loopback site server with the seven start-up files, the real
// program session aimed at it (built, populated and shown, without its event loop: tests pump
// GTK themselves), and helpers for real input through the X server (xdotool, XTest).

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_gtk.h"
#include "gui_environment.h"
#include "main_window_fixture.h"
#include "site_server.h"

namespace tavrel::guitest {

using namespace std::chrono_literals;

// GBK bytes of a UTF-8 literal.
std::string Gbk(std::string_view utf8);

// A site server on 127.0.0.1 and 127.0.0.2 (one port) that answers the seven start-up files
// with `texts` (by path); other paths are 404, "/" is a small page.
std::unique_ptr<testsupport::SiteServer> StartSite();
SiteAddresses AddressesOf(const testsupport::SiteServer& server);

// A program session built and shown against `sites`, with short HTTP time-outs and a recorder
// instead of the desktop's "open". The window is destroyed with it.
struct RunningWindow {
  explicit RunningWindow(const SiteAddresses& sites);
  ~RunningWindow();
  MainWindowInspector window() const { return MainWindowInspector(*session->window()); }
  std::unique_ptr<ProgramSession> session;
  std::vector<std::string> opened;  // what went to the system browser
};

// The top-level X window of a GTK window.
unsigned long XidOf(GtkWindow* window);
// Outer geometry of the X window, as the X server has it (root coordinates).
struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};
XGeometry XGeometryOf(const std::string& display, unsigned long xid);
// Every viewable top-level window on `display` with a WM_NAME (GTK's helper windows have none).
std::vector<unsigned long> ViewableNamedToplevels(const std::string& display);

// Real input through the X server (xdotool, which uses XTest). The window gets the X focus
// first, as a window manager would give it. Each returns after the events were handled.
void FocusWindowForKeys(GtkWindow* window);
void SendKeys(GtkWindow* window, const std::vector<std::string>& keys);  // xdotool key names
void ClickWidget(GtkWidget* widget, int repeat = 1);                     // left click at its centre
void PressMoveOffRelease(GtkWidget* widget);

// The widget's rectangle in its window's layout area (the allocation GTK gave it).
GdkRectangle AllocationOf(GtkWidget* widget);

}  // namespace tavrel::guitest
