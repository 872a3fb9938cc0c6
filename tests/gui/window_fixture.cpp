#include "window_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <map>

#include "text/code_page.h"

namespace tavrel::guitest {

std::string Gbk(std::string_view utf8) { return Utf8ToNarrow(utf8); }

std::unique_ptr<testsupport::SiteServer> StartSite() {
  testsupport::SiteServerOptions options;
  options.listeners = {testsupport::Listener{"127.0.0.1", 0, {}, false},
                       testsupport::Listener{"127.0.0.2", 0, {}, false}};
  auto server = std::make_unique<testsupport::SiteServer>(options);
  // clang-format off
  const std::map<std::string, std::string> texts = {
      {"/eyy/biaoti.txt", Gbk("测试影视")},  {"/eyy/11.txt", Gbk("电影")},
      {"/eyy/22.txt", Gbk("电视剧")},        {"/eyy/33.txt", Gbk("动漫")},
      {"/eyy/44.txt", Gbk("综艺")},          {"/eyy/55.txt", Gbk("纪录片")},
      {"/eyy/gonggao.txt", Gbk("今日公告")},
  };
  // clang-format on
  for (const auto& [path, text] : texts) server->SetAnswer(path, testsupport::Answer::Text(text));
  testsupport::Answer home =
      testsupport::Answer::Text("<html><head><title>Home</title></head><body>home</body></html>");
  home.headers = {{"Content-Type", "text/html"}};
  server->SetAnswer("/", home);
  return server;
}

SiteAddresses AddressesOf(const testsupport::SiteServer& server) {
  return SiteAddresses{server.BaseUrl(0), server.BaseUrl(1), server.BaseUrl(0) + "/forum/"};
}

RunningWindow::RunningWindow(const SiteAddresses& sites) {
  ProgramOptions options;
  options.http.connect_timeout = 5s;
  options.http.receive_timeout = 5s;
  options.open_in_system_browser = [this](std::string_view address) { opened.emplace_back(address); };
  session = std::make_unique<ProgramSession>(sites, options);
  std::string error;
  if (!session->Start(&error)) {
    ADD_FAILURE() << "the window was not built: " << error;
    return;
  }
  // Shown means mapped on the X server and drawn once.
  PumpUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(window().window())); });
  PumpFor(50ms);
}

RunningWindow::~RunningWindow() {
  session.reset();
  PumpFor(20ms);
}

unsigned long XidOf(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window == nullptr ? 0 : GDK_WINDOW_XID(gdk_window);
}

namespace {

// A connection of our own, so that these checks do not depend on GDK's view of things.
class XConnection {
 public:
  explicit XConnection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~XConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
};

}  // namespace

XGeometry XGeometryOf(const std::string& display, unsigned long xid) {
  XGeometry geometry;
  XConnection connection(display);
  if (connection.get() == nullptr || xid == 0) return geometry;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(connection.get(), xid, &attributes)) return geometry;
  Window child;
  XTranslateCoordinates(connection.get(), xid, DefaultRootWindow(connection.get()), 0, 0, &geometry.x, &geometry.y,
                        &child);
  geometry.width = attributes.width;
  geometry.height = attributes.height;
  geometry.viewable = attributes.map_state == IsViewable;
  return geometry;
}

std::vector<unsigned long> ViewableNamedToplevels(const std::string& display) {
  std::vector<unsigned long> found;
  XConnection connection(display);
  if (connection.get() == nullptr) return found;
  Window root;
  Window parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(connection.get(), DefaultRootWindow(connection.get()), &root, &parent, &children, &count)) {
    return found;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(connection.get(), children[i], &attributes) || attributes.map_state != IsViewable) {
      continue;
    }
    XClassHint hint{};
    if (XGetClassHint(connection.get(), children[i], &hint)) {
      const bool helper = hint.res_name != nullptr && std::string(hint.res_name) == "WebKitWebProcess";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (helper) continue;
    }
    if (attributes.width > 10 || attributes.height > 10) found.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

namespace {

// Lets every event that the X server has for us so far reach its handlers.
void Settle() {
  gdk_display_sync(gdk_display_get_default());
  PumpFor(30ms);
  gdk_display_sync(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

struct ScreenPoint {
  int x, y;
};

ScreenPoint CentreOf(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  if (gtk_widget_get_has_window(widget)) return {x + allocation.width / 2, y + allocation.height / 2};
  return {x + allocation.x + allocation.width / 2, y + allocation.y + allocation.height / 2};
}

}  // namespace

void FocusWindowForKeys(GtkWindow* window) {
  RunCommand({"xdotool", "windowfocus", "--sync", std::to_string(XidOf(window))});
  Settle();
}

void SendKeys(GtkWindow* window, const std::vector<std::string>& keys) {
  FocusWindowForKeys(window);
  for (const std::string& key : keys) {
    RunCommand({"xdotool", "key", "--clearmodifiers", key});
    Settle();
  }
}

void ClickWidget(GtkWidget* widget, int repeat) {
  const ScreenPoint at = CentreOf(widget);
  RunCommand({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "--repeat",
              std::to_string(repeat), "--delay", "60", "1"});
  Settle();
}

void PressMoveOffRelease(GtkWidget* widget) {
  const ScreenPoint at = CentreOf(widget);
  RunCommand({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "mousedown", "1"});
  Settle();
  RunCommand({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y - 200)});
  Settle();
  RunCommand({"xdotool", "mouseup", "1"});
  Settle();
}

GdkRectangle AllocationOf(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return allocation;
}

}  // namespace tavrel::guitest
