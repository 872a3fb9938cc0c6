#pragma once

// Helpers for the tests of what the web engine does on its own: a plain window holding a real
// web view with the program's engine behaviours, real input events, a script runner, and a
// fake desktop whose default handlers only write down what they were given.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/films/website_policies_gtk.h"

namespace tavrel::enginetest {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds or the deadline passes; returns whether it holds.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 20s);
// Runs the main loop for a short while without waiting for anything in particular.
void PumpFor(std::chrono::milliseconds time);

// The toplevel windows whose widget name is `name`.
std::vector<GtkWindow*> ToplevelsNamed(const char* name);
// The texts of every label inside `widget`.
std::vector<std::string> LabelTexts(GtkWidget* widget);

// The fake desktop: handlers for http, https and mailto that append each argument they get to
// a log. Set up once per process, inside the test's own XDG directories.
class FakeDesktop {
 public:
  // Nullptr, after a failed test assertion, when the XDG directories are the real ones.
  static FakeDesktop* Get();

  // Every argument list the handlers were started with, oldest first.
  std::vector<std::vector<std::string>> Calls() const;
  // Waits until at least `count` calls were made.
  bool WaitForCalls(std::size_t count, std::chrono::milliseconds deadline = 10s) const;
  void Clear() const;

  // The folder downloads go to (XDG_DOWNLOAD_DIR of the test's user-dirs.dirs), emptied.
  std::filesystem::path FreshDownloadDirectory() const;
  std::filesystem::path scratch() const { return root_; }

 private:
  FakeDesktop() = default;
  bool SetUp();
  std::filesystem::path root_;
  std::filesystem::path log_;
  std::filesystem::path downloads_;
};

// A test window with a web view at a fixed place, as the main window gives it one, with the
// engine behaviours attached; `site_hosts` are the site's own hosts (none by default). Records
// the fullscreen hooks.
class EngineWindow {
 public:
  explicit EngineWindow(SoundAutoplayHosts site_hosts = {});
  ~EngineWindow();
  EngineWindow(const EngineWindow&) = delete;
  EngineWindow& operator=(const EngineWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // Loads an address and waits until the load has finished; false on the deadline.
  bool LoadAndWait(const std::string& uri, std::chrono::milliseconds deadline = 20s);
  // Runs a script in the page and gives its result as a string (nothing on an exception).
  std::optional<std::string> Run(const std::string& script, std::chrono::milliseconds deadline = 10s);
  // Waits until the page's title is `title`.
  bool WaitForTitle(const std::string& title, std::chrono::milliseconds deadline = 20s);
  // A real left click at a point of the view, in the view's coordinates.
  void ClickAt(int x, int y);

  int enter_fullscreen_calls = 0;
  int leave_fullscreen_calls = 0;

 private:
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Runs a script in any view's page and gives its result as a string (nothing on an exception).
std::optional<std::string> RunScript(WebKitWebView* view, const std::string& script,
                                     std::chrono::milliseconds deadline = 10s);

// A real left click on a web view (its own window or a page's pop-up).
void ClickViewAt(WebKitWebView* view, int x, int y);

// The title of a view's page, "" when it has none.
std::string TitleOf(WebKitWebView* view);

// The web view inside a pop-up window, or nullptr.
WebKitWebView* ViewIn(GtkWindow* window);

// Waits up to 30 s for a view's page to have `title`; a failure says what it showed instead.
::testing::AssertionResult WaitForTitle(WebKitWebView* view, const std::string& title);

// Clicks the window's page (whose link covers it and opens a pop-up), up to three times, until
// one pop-up shows a page titled `title`. The pop-up's view, or nullptr.
WebKitWebView* OpenPopupWithTitle(EngineWindow& window, const std::string& title);

// Closes every window a test left open (pop-ups, dialogs, notices).
void DestroyStrayToplevels();

// The engine's helper processes of this test process (descendants, through the sandbox's
// bubblewrap), by program name: "WebKitWebProcess", "WebKitNetworkProcess".
std::vector<pid_t> EngineProcesses(const std::string& name);
// Kills (SIGKILL) every such process and waits until they are gone; how many there were.
std::size_t KillEngineProcesses(const std::string& name);

}  // namespace tavrel::enginetest
