#pragma once

// A stand-in for the desktop's screen saver service: it owns org.freedesktop.ScreenSaver on the
// test's private session bus, over a connection of its own (so the program's calls really go
// through the bus daemon), answers Inhibit with cookies 1, 2, 3 ... and writes down every call.
// Its calls are served by the GTK main loop: tests pump while they wait.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace tavrel::guitest {

class ScreenSaverStandIn {
 public:
  // Connects and takes the name; a failed test assertion when it cannot.
  ScreenSaverStandIn();
  ~ScreenSaverStandIn();
  ScreenSaverStandIn(const ScreenSaverStandIn&) = delete;
  ScreenSaverStandIn& operator=(const ScreenSaverStandIn&) = delete;

  bool ready() const { return registration_ != 0 && owns_name_; }
  // Every call, oldest first: `Inhibit("tavrel", "正在播放影片") -> 1`, `UnInhibit(1)`; giving
  // back an unknown cookie, or one from another connection than the one that asked, says so.
  const std::vector<std::string>& calls() const { return calls_; }
  std::string Transcript() const;  // the calls joined by " | "
  // Cookies handed out and not yet given back.
  std::size_t held() const { return held_.size(); }
  // Pumps the main loop until there are at least `count` calls.
  bool WaitForCalls(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

 private:
  void Start();
  static void OnMethodCall(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                           const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* introspection_ = nullptr;
  guint registration_ = 0;
  bool owns_name_ = false;
  std::uint32_t next_cookie_ = 1;
  std::vector<std::pair<std::uint32_t, std::string>> held_;  // cookie, the caller's bus name
  std::vector<std::string> calls_;
};

}  // namespace tavrel::guitest
