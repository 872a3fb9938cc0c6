#include "test_home.h"

#include <errno.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrel::guitest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the processes the tests started may take to end after the tests themselves.
constexpr auto kGrace = std::chrono::seconds(30);

pid_t tests_pid = -1;

void ForwardTermination(int) {
  if (tests_pid > 0) kill(tests_pid, SIGTERM);
}

fs::path MakeHome() {
  std::string pattern = (fs::path(g_get_tmp_dir()) / "tavrel-guitest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    perror("tavrel_gui_tests: cannot make the tests' home");
    exit(1);
  }
  return pattern;
}

void PointHomeAt(const fs::path& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  setenv("TAVREL_TEST_HOME", home.c_str(), 1);
}

// Every process below this one, as pid and name.
std::vector<std::pair<pid_t, std::string>> Descendants() {
  std::map<pid_t, std::vector<std::pair<pid_t, std::string>>> children;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;  // "self", "sys"...
    std::ifstream status(entry.path() / "status");
    std::string line;
    std::string name;
    while (std::getline(status, line)) {
      if (line.rfind("Name:\t", 0) == 0) name = line.substr(6);
      if (line.rfind("PPid:\t", 0) == 0) {
        children[std::stoi(line.substr(6))].emplace_back(std::stoi(pid), name);
        break;
      }
    }
  }
  std::vector<std::pair<pid_t, std::string>> found;
  std::vector<pid_t> queue{getpid()};
  while (!queue.empty()) {
    const pid_t parent = queue.back();
    queue.pop_back();
    for (const auto& child : children[parent]) {
      found.push_back(child);
      queue.push_back(child.first);
    }
  }
  return found;
}

// Reaps whatever has ended, keeping the status of the tests' process; true once no child is left.
bool ReapEnded(int* tests_status, bool* tests_ended) {
  while (true) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid == tests_pid) {
      *tests_status = status;
      *tests_ended = true;
    }
    if (pid > 0) continue;
    return pid < 0 && errno == ECHILD;
  }
}

// Ends every descendant: SIGTERM first, so that X servers and buses take their sockets away,
// then SIGKILL for what is left after 5 s. Returns the names of those it had to end.
std::string EndDescendants(int* tests_status, bool* tests_ended) {
  std::string ended;
  for (const auto& [pid, name] : Descendants()) {
    if (kill(pid, SIGTERM) == 0) ended += (ended.empty() ? "" : ", ") + name + " (" + std::to_string(pid) + ")";
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!ReapEnded(tests_status, tests_ended) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  while (!ReapEnded(tests_status, tests_ended)) {
    for (const auto& [pid, name] : Descendants()) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ended;
}

// Reaps until nothing is left or the deadline passes; true when nothing is left.
bool WaitForAll(Clock::time_point deadline, int* tests_status, bool* tests_ended) {
  while (!ReapEnded(tests_status, tests_ended)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The time the tests may take, from TAVREL_TEST_DEADLINE (seconds), else none.
std::optional<Clock::time_point> TestsDeadline() {
  const char* seconds = g_getenv("TAVREL_TEST_DEADLINE");
  if (seconds == nullptr || atoi(seconds) <= 0) return std::nullopt;
  return Clock::now() + std::chrono::seconds(atoi(seconds));
}

}  // namespace

int RunInOwnHome(char** argv, const std::function<int()>& tests) {
  if (g_getenv("TAVREL_TEST_HOME") != nullptr) return tests();
  const fs::path home = MakeHome();
  PointHomeAt(home);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // This executable again, not a fork of this process: the engine's libraries start threads of
  // their own as they load (JavaScriptCore's memory scavenger), which a fork would not carry
  // over, and an engine without them can hang.
  const int spawned = posix_spawn(&tests_pid, "/proc/self/exe", nullptr, nullptr, argv, environ);
  if (spawned != 0) {
    fprintf(stderr, "tavrel_gui_tests: cannot start the tests: %s\n", strerror(spawned));
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 1;
  }

  // Ctrl+C reaches the tests too, which end; this process stays to clean up after them.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, ForwardTermination);
  int status = 0;
  bool ended = false;
  const std::optional<Clock::time_point> deadline = TestsDeadline();
  std::string timed_out;
  while (!ended) {
    ReapEnded(&status, &ended);
    if (ended) break;
    if (deadline && Clock::now() >= *deadline) {
      // Ended here rather than killed by CTest, so that their home and sockets go too.
      timed_out = EndDescendants(&status, &ended);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string stragglers;
  if (timed_out.empty() && !WaitForAll(Clock::now() + kGrace, &status, &ended)) {
    stragglers = EndDescendants(&status, &ended);
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  if (!timed_out.empty()) {
    fprintf(stderr, "tavrel_gui_tests: the tests did not end within TAVREL_TEST_DEADLINE=%s s; ended: %s\n",
            g_getenv("TAVREL_TEST_DEADLINE"), timed_out.c_str());
    return 1;
  }
  if (!stragglers.empty()) {
    fprintf(stderr, "tavrel_gui_tests: still running %lld s after the tests ended, ended: %s\n",
            static_cast<long long>(kGrace.count()), stragglers.c_str());
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  return code == 0 && !stragglers.empty() ? 1 : code;
}

}  // namespace tavrel::guitest
