#pragma once

// The X server, session bus and private home that every window test runs in. The test
// executable's main() installs GuiEnvironment before any test runs; it starts Xvfb on a free
// display (picked by the server itself with -displayfd), points XDG_RUNTIME_DIR into the home
// that main() made (test_home.h), starts a private D-Bus session bus for accessibility,
// initialises GTK, and stops everything again at exit.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::guitest {

// One Xvfb server, stopped by the destructor.
class XvfbServer {
 public:
  // Starts "Xvfb -displayfd ... -screen 0 WxHx24"; throws std::runtime_error when it cannot.
  explicit XvfbServer(int width = 1024, int height = 768);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  std::string display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A private session bus (dbus-daemon), stopped by the destructor.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A PulseAudio server of the test's own with one null sink, so that the engine really plays
// sound (into nothing) and a test can see the streams it plays. PULSE_SERVER points at
// SoundServerAddress() for the whole run (set before any thread exists): web processes started
// while the server is up play into it, all others find no server and play nowhere, and none
// starts a PulseAudio daemon of its own.
class PulseServer {
 public:
  // Whether Debian's pulseaudio and pactl are installed.
  static bool Installed();
  // Starts "pulseaudio -n" with a null sink on that address; throws std::runtime_error when it
  // cannot. One at a time per test executable.
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Streams that clients are playing into the sink now, running or not; -1 when pactl failed.
  int Streams() const;
  // Of those, the ones that are playing rather than paused ("corked").
  int RunningStreams() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path directory_;
};
std::string SoundServerAddress();  // "unix:/tmp/.../pulse/native"

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  static GuiEnvironment* Get() { return instance_; }
  static void Install();  // call once from main(), after InitGoogleTest
  const std::filesystem::path& home() const { return home_; }
  std::string display() const { return xvfb_ ? xvfb_->display() : std::string(); }

 private:
  static GuiEnvironment* instance_;
  std::filesystem::path home_;
  std::optional<XvfbServer> xvfb_;
  std::optional<SessionBus> bus_;
};

// Runs the GTK main loop until `done` holds or the deadline passes; says whether it held.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10));
// Runs the GTK main loop for a while (for "nothing happens" checks only, after a positive check
// has shown the events arrive).
void PumpFor(std::chrono::milliseconds duration);

// A child process with its output collected; killed by the destructor if still running.
class ChildProcess {
 public:
  // argv[0] is looked up in PATH. `environment` entries ("NAME=value") are added to ours.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the exit, pumping GTK meanwhile when `pump` is set; the exit status, or nothing
  // on the deadline (or when it died of a signal: then -signal).
  std::optional<int> Wait(std::chrono::milliseconds deadline, bool pump = false);
  std::string Output();  // stdout and stderr so far

 private:
  void Drain();
  pid_t pid_ = -1;
  int output_fd_ = -1;
  std::optional<int> status_;
  std::string output_;
};

// Runs a command to its end (pumping GTK meanwhile, so events it causes reach our windows).
int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

}  // namespace tavrel::guitest
