// A read whose proxy comes from the desktop's automatic proxy setting (a PAC file) ends within
// the read's own time limit however the PAC server behaves. The desktop is GNOME's setting in a
// private dconf database, the resolver the one GIO picks for it (its PAC runner is started on a
// private session bus), the PAC server a real one on loopback, the read the program's own
// fetch in a process of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "fetch_probe_run.h"
#include "site_server.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Answer;
using testsupport::SiteServer;

constexpr auto kReadLimit = 1500ms;
// What a read may take beyond its limit: the wait ends on a timer, and the line is written after.
constexpr auto kOverrun = 500ms;

// A session bus of the test's own, in a process group with the services it starts.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string print = "--print-address=" + std::to_string(fds[1]);
    std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--nopidfile", print};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
  }
  ~PrivateSessionBus() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = 0;
  std::string address_;
};

// A HOME whose desktop takes its proxy from `pac_url`, for every host (loopback included).
class AutomaticProxyHome {
 public:
  explicit AutomaticProxyHome(const std::string& pac_url) {
    char name[] = "/tmp/tavrel-pac-home-XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    home_ = name;
    fs::create_directories(home_ / "keys");
    fs::create_directories(home_ / ".config" / "dconf");
    std::ofstream(home_ / "keys" / "proxy")
        << "[system/proxy]\nmode='auto'\nautoconfig-url='" << pac_url << "'\nignore-hosts=@as []\n";
    const std::string compile =
        "dconf compile '" + (home_ / ".config/dconf/user").string() + "' '" + (home_ / "keys").string() + "'";
    compiled_ = std::system(compile.c_str()) == 0;
  }
  ~AutomaticProxyHome() {
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
  }
  AutomaticProxyHome(const AutomaticProxyHome&) = delete;
  AutomaticProxyHome& operator=(const AutomaticProxyHome&) = delete;
  bool ready() const { return compiled_; }

  std::vector<std::string> Environment(const std::string& bus) const {
    return {"HOME=" + home_.string(),
            "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
            "XDG_CURRENT_DESKTOP=GNOME",
            "GSETTINGS_BACKEND=dconf",
            "DBUS_SESSION_BUS_ADDRESS=" + bus,
            "http_proxy=",
            "https_proxy=",
            "all_proxy=",
            "no_proxy="};
  }

 private:
  fs::path home_;
  bool compiled_ = false;
};

Answer PacFile(std::chrono::milliseconds delay) {
  Answer pac = Answer::Text("function FindProxyForURL(url, host) { return \"DIRECT\"; }");
  pac.headers = {{"Content-Type", "application/x-ns-proxy-autoconfig"}};
  pac.delay = delay;
  return pac;
}

TEST(AutomaticProxyRead, EndsWithinTheReadsLimitHoweverThePacServerBehaves) {
  struct Case {
    const char* what;
    Answer pac;
    std::string line;  // the read's line, a regular expression after the address
  };
  Answer silent;
  silent.silent = true;
  const std::string limit = std::to_string(kReadLimit.count());
  const Case cases[] = {
      {"a PAC server that never answers", silent,
       ": failed \\(time-out: the read took its limit of " + limit + " ms\\) after ([0-9]+) ms"},
      {"a PAC file that comes after twice the read's limit", PacFile(2 * kReadLimit),
       ": failed \\(time-out: the read took its limit of " + limit + " ms\\) after ([0-9]+) ms"},
      {"a PAC file that comes in time", PacFile(300ms), ": 5 bytes in ([0-9]+) ms, status .*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SiteServer server;
    server.SetAnswer("/proxy.pac", c.pac);
    server.SetAnswer("/title.txt", Answer::Text("title"));
    const AutomaticProxyHome home(server.BaseUrl() + "/proxy.pac");
    ASSERT_TRUE(home.ready()) << "dconf compile failed";
    const PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no session bus";

    const std::string address = server.BaseUrl() + "/title.txt";
    const auto started = std::chrono::steady_clock::now();
    const ProbeRun run = RunProbe({"--connect-ms", "5000", "--receive-ms", "1000", "--read-ms", limit, address}, "1",
                                  home.Environment(bus.address()));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(run.status, 0) << run.stderr_text;

    const std::vector<std::string> lines = Lines(run.stderr_text);
    ASSERT_EQ(lines.size(), 1u) << run.stderr_text;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, std::regex("tavrel: read " + address + c.line))) << lines[0];
    EXPECT_LE(std::stoll(match[1].str()), (kReadLimit + kOverrun).count()) << lines[0];
    // The probe ends soon after its read: nothing of the lookup holds the process.
    EXPECT_LT(took, kReadLimit + 3s);
    bool pac_asked = false;
    for (const auto& request : server.Requests()) pac_asked = pac_asked || request.target == "/proxy.pac";
    EXPECT_TRUE(pac_asked) << "the desktop's PAC file was never asked for";
  }
}

}  // namespace
}  // namespace tavrel
