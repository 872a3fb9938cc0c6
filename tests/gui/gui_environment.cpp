#include "gui_environment.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace tavrel::guitest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds an environment block: ours, with `extra` ("NAME=value") added or replacing.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    entries[text.substr(0, text.find('='))] = text;
  }
  for (const std::string& text : extra) entries[text.substr(0, text.find('='))] = text;
  std::vector<std::string> merged;
  for (auto& [name, text] : entries) merged.push_back(text);
  return merged;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns argv with stdout and stderr on `output_fd` (or /dev/null when -1) and stdin on
// /dev/null; `keep_fd` stays open in the child. With `own_group` the child leads a process
// group of its own, which everything it starts joins, so Stop can end them all.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, int output_fd, int keep_fd = -1,
            bool own_group = false) {
  std::vector<std::string> env = MergedEnvironment(environment);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
    posix_spawn_file_actions_addclose(&actions, output_fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  (void)keep_fd;  // opened without O_CLOEXEC by the caller, so it is inherited
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int result =
      posix_spawnp(&pid, argv_pointers[0], &actions, &attributes, argv_pointers.data(), env_pointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(result));
  return pid;
}

// Ends the child; with `group`, everything in the process group it leads goes too.
void Stop(pid_t pid, bool group = false) {
  if (pid <= 0) return;
  const pid_t target = group ? -pid : pid;
  kill(target, SIGTERM);
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(target, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Reads one line from `fd` within the deadline.
std::string ReadLine(int fd, std::chrono::milliseconds deadline) {
  std::string line;
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    pollfd pfd{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (poll(&pfd, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
               {}, -1, fds[1]);
  close(fds[1]);
  const std::string number = ReadLine(fds[0], std::chrono::seconds(20));
  close(fds[0]);
  if (number.empty()) {
    Stop(pid_);
    throw std::runtime_error("Xvfb did not start");
  }
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() { Stop(pid_); }

SessionBus::SessionBus() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // In a group of its own: the accessibility services it starts on demand are stopped with it.
  pid_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=" + std::to_string(fds[1])}, {},
               -1, fds[1], /*own_group=*/true);
  close(fds[1]);
  address_ = ReadLine(fds[0], std::chrono::seconds(20));
  close(fds[0]);
  if (address_.empty()) {
    Stop(pid_, /*group=*/true);
    throw std::runtime_error("dbus-daemon did not start");
  }
}

SessionBus::~SessionBus() { Stop(pid_, /*group=*/true); }

namespace {

fs::path SoundDirectory() {
  const char* home = g_getenv("TAVREL_TEST_HOME");
  return fs::path(home != nullptr ? home : "/tmp") / "pulse";
}

std::optional<std::string> PactlOutput(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess pactl(argv, {"PULSE_SERVER=" + SoundServerAddress(), "LC_ALL=C"});
  const std::optional<int> status = pactl.Wait(std::chrono::seconds(10));
  if (status != 0) return std::nullopt;
  return pactl.Output();
}

}  // namespace

std::string SoundServerAddress() { return "unix:" + (SoundDirectory() / "native").string(); }

bool PulseServer::Installed() {
  gchar* daemon = g_find_program_in_path("pulseaudio");
  gchar* control = g_find_program_in_path("pactl");
  const bool found = daemon != nullptr && control != nullptr;
  g_free(daemon);
  g_free(control);
  return found;
}

PulseServer::PulseServer() : directory_(SoundDirectory()) {
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
  fs::create_directories(directory_ / "runtime", ignored);
  fs::permissions(directory_ / "runtime", fs::perms::owner_all, ignored);
  const std::string socket = (directory_ / "native").string();
  // No configuration files, no session bus: only a null sink and a socket that any client of
  // the test may use. Should the test die without stopping it, it ends by itself once no client
  // has used it for a minute.
  pid_ = Spawn({"pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=60", "--use-pid-file=false",
                "--log-target=stderr", "--log-level=error", "-L", "module-null-sink sink_name=tavrel_null", "-L",
                "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
               {"HOME=" + directory_.string(), "XDG_RUNTIME_DIR=" + (directory_ / "runtime").string(),
                "XDG_CONFIG_HOME=" + (directory_ / "config").string(), "DBUS_SESSION_BUS_ADDRESS=disabled:"},
               -1);
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    if (fs::exists(socket) && PactlOutput({"info"}).value_or("").find("tavrel_null") != std::string::npos) return;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop(pid_);
  throw std::runtime_error("pulseaudio did not start");
}

PulseServer::~PulseServer() {
  Stop(pid_);
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

int PulseServer::Streams() const {
  const std::optional<std::string> list = PactlOutput({"list", "short", "sink-inputs"});
  if (!list) return -1;
  return static_cast<int>(std::count(list->begin(), list->end(), '\n'));
}

int PulseServer::RunningStreams() const {
  const std::optional<std::string> list = PactlOutput({"list", "sink-inputs"});
  if (!list) return -1;
  int running = 0;
  for (std::size_t at = list->find("Corked: no"); at != std::string::npos; at = list->find("Corked: no", at + 1)) {
    ++running;
  }
  return running;
}

GuiEnvironment* GuiEnvironment::instance_ = nullptr;

void GuiEnvironment::Install() {
  instance_ = new GuiEnvironment();
  ::testing::AddGlobalTestEnvironment(instance_);  // gtest owns it from here
}

void GuiEnvironment::SetUp() {
  // main() runs the tests in a home of their own (test_home.h), which outlives this process.
  const char* home = g_getenv("TAVREL_TEST_HOME");
  ASSERT_NE(home, nullptr) << "the tests run without a home of their own";
  home_ = home;
  std::error_code ignored;
  fs::create_directories(home_ / "runtime", ignored);
  fs::permissions(home_ / "runtime", fs::perms::owner_all, ignored);
  setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("PULSE_SERVER", SoundServerAddress().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  const char* size = g_getenv("TAVREL_GUI_SCREEN");  // "640x480" to run the suite on a small screen
  int width = 1024;
  int height = 768;
  if (size != nullptr) sscanf(size, "%dx%d", &width, &height);
  try {
    xvfb_.emplace(width, height);
    bus_.emplace();
  } catch (const std::exception& failure) {
    FAIL() << failure.what();
  }
  setenv("DISPLAY", xvfb_->display().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open " << xvfb_->display();
}

void GuiEnvironment::TearDown() {
  // GTK keeps its display open; the server goes first and GTK is not used after this.
  bus_.reset();
  xvfb_.reset();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() >= end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void PumpFor(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = Spawn(argv, environment, fds[1]);
  close(fds[1]);
  output_fd_ = fds[0];
  fcntl(output_fd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (!status_) Stop(pid_);
  if (output_fd_ >= 0) close(output_fd_);
}

void ChildProcess::Drain() {
  char buffer[4096];
  while (true) {
    const ssize_t n = read(output_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    output_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool ChildProcess::running() {
  if (status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    Drain();
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds deadline, bool pump) {
  const auto end = Clock::now() + deadline;
  while (running()) {
    Drain();
    if (Clock::now() >= end) return std::nullopt;
    if (!pump || !g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::string ChildProcess::Output() {
  Drain();
  return output_;
}

int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  ChildProcess child(argv, environment);
  return child.Wait(std::chrono::seconds(30), /*pump=*/true).value_or(-1);
}

}  // namespace tavrel::guitest
