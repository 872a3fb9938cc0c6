#include "engine_fixture.h"

#include <glib/gstdio.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/core/engine_behaviours_gtk.h"
#include "engine/core/engine_schemes_gtk.h"
#include "engine/core/popup_window_gtk.h"
#include "engine/downloads/download_notice_gtk.h"
#include "gtk/engine_signals_gtk.h"

namespace tavrel::enginetest {
namespace {

namespace fs = std::filesystem;

constexpr char kFakeHandlerId[] = "tavrel-fake-handler.desktop";

bool WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsScratch(const fs::path& dir) {
  const char* test_home = g_getenv("TAVREL_TEST_HOME");
  if (test_home == nullptr) return false;
  const std::string text = dir.string();
  return text.rfind(test_home, 0) == 0 || text.rfind("/tmp/", 0) == 0;
}

void SendPointerEvent(GtkWidget* widget, GdkEventType type, int x, int y) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return;
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    x += allocation.x;
    y += allocation.y;
  }
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));

  GdkEvent* event = gdk_event_new(type);
  if (type == GDK_MOTION_NOTIFY) {
    event->motion.window = GDK_WINDOW(g_object_ref(window));
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = x;
    event->motion.y = y;
    event->motion.x_root = origin_x + x;
    event->motion.y_root = origin_y + y;
  } else {
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = origin_x + x;
    event->button.y_root = origin_y + y;
    event->button.button = 1;
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
  }
  gdk_event_set_device(event, pointer);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds time) {
  PumpUntil([] { return false; }, time);
}

std::vector<GtkWindow*> ToplevelsNamed(const char* name) {
  std::vector<GtkWindow*> found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) found.push_back(GTK_WINDOW(widget));
  }
  g_list_free(toplevels);
  return found;
}

std::vector<std::string> LabelTexts(GtkWidget* widget) {
  std::vector<std::string> texts;
  if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr; item = item->next) {
      for (std::string& text : LabelTexts(GTK_WIDGET(item->data))) texts.push_back(std::move(text));
    }
    g_list_free(children);
  }
  // Message dialogs keep their texts in internal children, which the container list skips.
  if (GTK_IS_MESSAGE_DIALOG(widget)) {
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    g_object_get(widget, "text", &text, "secondary-text", &secondary, nullptr);
    if (text != nullptr) texts.emplace_back(text);
    if (secondary != nullptr) texts.emplace_back(secondary);
    g_free(text);
    g_free(secondary);
  }
  return texts;
}

FakeDesktop* FakeDesktop::Get() {
  static FakeDesktop* desktop = [] {
    auto* made = new FakeDesktop;
    if (!made->SetUp()) {
      delete made;
      return static_cast<FakeDesktop*>(nullptr);
    }
    return made;
  }();
  return desktop;
}

bool FakeDesktop::SetUp() {
  const fs::path config = g_get_user_config_dir();
  const fs::path data = g_get_user_data_dir();
  if (!IsScratch(config) || !IsScratch(data)) {
    ADD_FAILURE() << "the XDG directories are not a test's own: " << config << ", " << data;
    return false;
  }
  root_ = fs::path(g_get_home_dir()) / "fake-desktop";
  log_ = root_ / "calls";
  downloads_ = fs::path(g_get_home_dir()) / "Test Downloads";
  std::error_code ec;
  fs::create_directories(log_, ec);
  fs::create_directories(data / "applications", ec);
  fs::create_directories(config, ec);
  fs::create_directories(downloads_, ec);

  // Each start writes its arguments, NUL-terminated, to a file of its own, renamed into place
  // when complete, so starts that overlap never mix their records.
  const fs::path script = root_ / "fake-handler.sh";
  const std::string script_text =
      "#!/bin/sh\n"
      "dir='" +
      log_.string() +
      "'\n"
      "tmp=$(mktemp \"$dir/.part.XXXXXX\") || exit 1\n"
      "printf 'ARGC=%s\\0' \"$#\" > \"$tmp\"\n"
      "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$tmp\"; done\n"
      "mv \"$tmp\" \"$dir/call.$(date +%s%N).$$\"\n";
  if (!WriteFile(script, script_text)) return false;
  fs::permissions(script, fs::perms::owner_all, ec);

  const std::string desktop_file =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Fake Handler\n"
      "NoDisplay=true\n"
      "Exec=" +
      script.string() +
      " %u\n"
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;inode/directory;"
      "video/mp4;\n";
  if (!WriteFile(data / "applications" / kFakeHandlerId, desktop_file)) return false;
  const std::string mimeapps =
      "[Default Applications]\n"
      "x-scheme-handler/http=tavrel-fake-handler.desktop\n"
      "x-scheme-handler/https=tavrel-fake-handler.desktop\n"
      "x-scheme-handler/mailto=tavrel-fake-handler.desktop\n"
      "inode/directory=tavrel-fake-handler.desktop\n"
      "video/mp4=tavrel-fake-handler.desktop\n";
  if (!WriteFile(config / "mimeapps.list", mimeapps)) return false;
  if (!WriteFile(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads_.string() + "\"\n")) return false;
  g_reload_user_special_dirs_cache();

  // GIO notices new desktop files through file monitors, so give it the main loop until it
  // names our handler for every scheme.
  const bool ready = PumpUntil([] {
    for (const char* scheme : {"http", "https", "mailto"}) {
      GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme);
      const bool ours = info != nullptr && g_strcmp0(g_app_info_get_id(info), kFakeHandlerId) == 0;
      if (info != nullptr) g_object_unref(info);
      if (!ours) return false;
    }
    return true;
  });
  if (!ready) ADD_FAILURE() << "GIO never took the fake handler as the default";
  return ready;
}

std::vector<std::vector<std::string>> FakeDesktop::Calls() const {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(log_, ec)) {
    if (entry.path().filename().string().rfind("call.", 0) == 0) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> calls;
  for (const fs::path& file : files) {
    const std::string text = ReadFile(file);
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\0', start);
      if (end == std::string::npos) break;
      fields.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    if (!fields.empty()) fields.erase(fields.begin());  // the ARGC= record
    calls.push_back(std::move(fields));
  }
  return calls;
}

bool FakeDesktop::WaitForCalls(std::size_t count, std::chrono::milliseconds deadline) const {
  return PumpUntil([&] { return Calls().size() >= count; }, deadline);
}

void FakeDesktop::Clear() const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(log_, ec)) fs::remove(entry.path(), ec);
}

fs::path FakeDesktop::FreshDownloadDirectory() const {
  std::error_code ec;
  fs::remove_all(downloads_, ec);
  fs::create_directories(downloads_, ec);
  g_reload_user_special_dirs_cache();
  return downloads_;
}

EngineWindow::EngineWindow(SoundAutoplayHosts site_hosts) {
  PrepareEngineProcessEnvironment();
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(window_, 715, 540);
  // A fixed rectangle for the view, partly outside the window, as the main window gives it.
  GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_size_request(layout, 715, 500);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_widget_set_size_request(GTK_WIDGET(view_), 749, 385);
  gtk_layout_put(GTK_LAYOUT(layout), GTK_WIDGET(view_), -21, -1);
  gtk_container_add(GTK_CONTAINER(window_), layout);

  EngineBehaviourHooks hooks;
  hooks.enter_fullscreen = [this] { ++enter_fullscreen_calls; };
  hooks.leave_fullscreen = [this] { ++leave_fullscreen_calls; };
  hooks.sound_autoplay_hosts = std::move(site_hosts);
  AttachEngineBehaviours(view_, window_, std::move(hooks));
  gtk_widget_show_all(GTK_WIDGET(window_));
  PumpUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(view_)); }, 5s);
}

EngineWindow::~EngineWindow() {
  DestroyStrayToplevels();
  webkit_web_view_stop_loading(view_);
  gtk_widget_destroy(GTK_WIDGET(window_));
  PumpFor(20ms);
}

bool EngineWindow::LoadAndWait(const std::string& uri, std::chrono::milliseconds deadline) {
  bool finished = false;
  const SignalConnection watch = Connect(
      view_, engine_signals::kLoadChanged,
      [](WebKitWebView*, WebKitLoadEvent event, bool* done) {
        if (event == WEBKIT_LOAD_FINISHED) *done = true;
      },
      &finished);
  webkit_web_view_load_uri(view_, uri.c_str());
  return PumpUntil([&] { return finished; }, deadline);
}

std::optional<std::string> EngineWindow::Run(const std::string& script, std::chrono::milliseconds deadline) {
  return RunScript(view_, script, deadline);
}

std::optional<std::string> RunScript(WebKitWebView* view, const std::string& script,
                                     std::chrono::milliseconds deadline) {
  struct Result {
    bool done = false;
    std::optional<std::string> value;
  } result;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* async, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
        if (value != nullptr) {
          char* text = jsc_value_to_string(value);
          out->value = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        g_clear_error(&error);
        out->done = true;
      },
      &result);
  if (!PumpUntil([&] { return result.done; }, deadline)) {
    // The callback still holds &result; keep the loop going until it has run.
    PumpUntil([&] { return result.done; }, 60s);
    return std::nullopt;
  }
  return result.value;
}

bool EngineWindow::WaitForTitle(const std::string& title, std::chrono::milliseconds deadline) {
  return PumpUntil([&] { return TitleOf(view_) == title; }, deadline);
}

void EngineWindow::ClickAt(int x, int y) { ClickViewAt(view_, x, y); }

void ClickViewAt(WebKitWebView* view, int x, int y) {
  GtkWidget* widget = GTK_WIDGET(view);
  SendPointerEvent(widget, GDK_MOTION_NOTIFY, x, y);
  PumpFor(30ms);
  SendPointerEvent(widget, GDK_BUTTON_PRESS, x, y);
  SendPointerEvent(widget, GDK_BUTTON_RELEASE, x, y);
}

std::string TitleOf(WebKitWebView* view) {
  const char* title = webkit_web_view_get_title(view);
  return title != nullptr ? title : "";
}

::testing::AssertionResult WaitForTitle(WebKitWebView* view, const std::string& title) {
  if (PumpUntil([&] { return TitleOf(view) == title; }, 30s)) return ::testing::AssertionSuccess();
  const char* uri = webkit_web_view_get_uri(view);
  return ::testing::AssertionFailure() << "the title stayed \"" << TitleOf(view) << "\" at " << (uri ? uri : "(none)");
}

WebKitWebView* OpenPopupWithTitle(EngineWindow& window, const std::string& title) {
  WebKitWebView* popup = nullptr;
  for (int attempt = 0; attempt < 3 && popup == nullptr; ++attempt) {
    window.ClickAt(200, 100);
    PumpUntil(
        [&] {
          const auto popups = ToplevelsNamed(kPopupWindowName);
          if (popups.size() == 1) popup = ViewIn(popups[0]);
          return popup != nullptr && TitleOf(popup) == title;
        },
        10s);
  }
  return popup;
}

WebKitWebView* ViewIn(GtkWindow* window) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

void DestroyStrayToplevels() {
  for (const char* name : {kPopupWindowName, kOpenElsewhereDialogName, kDownloadNoticeName}) {
    for (GtkWindow* window : ToplevelsNamed(name)) gtk_widget_destroy(GTK_WIDGET(window));
  }
}

namespace {

std::string ReadProcFile(pid_t pid, const char* name) {
  return ReadFile(fs::path("/proc") / std::to_string(pid) / name);
}

pid_t ParentOf(pid_t pid) {
  // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
  const std::string stat = ReadProcFile(pid, "stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

bool DescendsFromUs(pid_t pid) {
  const pid_t self = getpid();
  for (int depth = 0; depth < 16 && pid > 1; ++depth) {
    pid = ParentOf(pid);
    if (pid == self) return true;
  }
  return false;
}

}  // namespace

std::vector<pid_t> EngineProcesses(const std::string& name) {
  // The kernel keeps the first 15 bytes of a program's name.
  const std::string comm = name.substr(0, 15);
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string file = entry.path().filename().string();
    if (file.empty() || file.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(file);
    std::string process = ReadProcFile(pid, "comm");
    if (!process.empty() && process.back() == '\n') process.pop_back();
    if (process == comm && DescendsFromUs(pid)) found.push_back(pid);
  }
  return found;
}

std::size_t KillEngineProcesses(const std::string& name) {
  const std::vector<pid_t> victims = EngineProcesses(name);
  for (const pid_t pid : victims) kill(pid, SIGKILL);
  // They are the engine's children to reap; give its main loop the time to notice.
  PumpUntil(
      [&] {
        for (const pid_t pid : victims) {
          if (kill(pid, 0) == 0 && ReadProcFile(pid, "stat").find(") Z") == std::string::npos) return false;
        }
        return true;
      },
      10s);
  return victims.size();
}

}  // namespace tavrel::enginetest
