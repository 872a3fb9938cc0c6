#pragma once

// Runs tavrel_fetch_probe, the program's fetch alone in a process of its own, with the
// environment a test chooses, and gives back what it wrote.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tavrel {

struct ProbeRun {
  std::string stdout_text;
  std::string stderr_text;
  int status = -1;
};

// Runs the probe with the test's environment, TAVREL_DEBUG removed and then set to `debug`
// unless that is null; each "NAME=value" of `environment` replaces the test's own NAME.
inline ProbeRun RunProbe(const std::vector<std::string>& arguments, const char* debug,
                         const std::vector<std::string>& environment = {}) {
  auto replaced = [&](std::string_view entry) {
    if (entry.rfind("TAVREL_DEBUG=", 0) == 0) return true;
    for (const std::string& own : environment) {
      if (entry.rfind(own.substr(0, own.find('=') + 1), 0) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) entries.emplace_back(*entry);
  }
  if (debug != nullptr) entries.push_back(std::string("TAVREL_DEBUG=") + debug);
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{TAVREL_FETCH_PROBE};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string out_path = (dir / ("tavrel-probe-out-" + std::to_string(getpid()))).string();
  const std::string err_path = (dir / ("tavrel-probe-err-" + std::to_string(getpid()))).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ProbeRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    return text.str();
  };
  run.stdout_text = slurp(out_path);
  run.stderr_text = slurp(err_path);
  return run;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tavrel
