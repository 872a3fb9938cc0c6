#include "test_home.h"

#include <errno.h>
#include <glib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

// This process's children, as "pid name".
std::vector<std::pair<pid_t, std::string>> Children() {
  std::vector<std::pair<pid_t, std::string>> children;
  const std::string parent = std::to_string(getpid());
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream status(entry.path() / "status");
    std::string line;
    std::string name;
    while (std::getline(status, line)) {
      if (line.rfind("Name:\t", 0) == 0) name = line.substr(6);
      if (line == "PPid:\t" + parent) {
        children.emplace_back(std::stoi(entry.path().filename().string()), name);
        break;
      }
    }
  }
  return children;
}

// Reaps whatever has ended; true once no child is left.
bool ReapEnded() {
  while (true) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid > 0) continue;
    return pid < 0 && errno == ECHILD;
  }
}

// Waits until every descendant has ended; those still running at the deadline are killed (their
// own children come to this process in turn) and named in the result.
std::string EndDescendants(Clock::time_point deadline) {
  while (!ReapEnded()) {
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string stragglers;
  const auto kill_deadline = Clock::now() + std::chrono::seconds(10);
  while (!ReapEnded() && Clock::now() < kill_deadline) {
    for (const auto& [pid, name] : Children()) {
      if (kill(pid, SIGKILL) == 0) stragglers += (stragglers.empty() ? "" : ", ") + name + " (" + std::to_string(pid) + ")";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return stragglers;
}

}  // namespace

int RunInOwnHome(const std::function<int()>& tests) {
  if (g_getenv("TAVREL_TEST_HOME") != nullptr) return tests();
  const fs::path home = MakeHome();
  PointHomeAt(home);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  fflush(nullptr);
  tests_pid = fork();
  if (tests_pid < 0) {
    perror("tavrel_gui_tests: fork");
    return 1;
  }
  if (tests_pid == 0) return tests();

  // Ctrl+C reaches the tests too, which end; this process stays to clean up after them.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, ForwardTermination);
  int status = 0;
  while (waitpid(tests_pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string stragglers = EndDescendants(Clock::now() + kGrace);
  std::error_code ignored;
  fs::remove_all(home, ignored);
  if (!stragglers.empty()) {
    fprintf(stderr, "tavrel_gui_tests: still running %lld s after the tests ended, killed: %s\n",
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
