// Measures FetchRemoteText against `curl -s -o /dev/null` on the same loopback files: a 64 MiB
// body, and the seven start-up files in a row (one curl process per file, as a script would
// run it). Also the peak memory that fetching the large body adds to this process.
//
//   tavrel_fetch_bench [runs]        (default 9)

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/catalogue.h"
#include "remote/body_memory.h"
#include "remote/remote_text.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kLargeBody = 64 * 1024 * 1024;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool RunToEnd(const std::vector<std::string>& args) {
  pid_t pid = Spawn(args);
  if (pid < 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long StatusFieldKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// The site: the seven start-up files and one large body of letters (no zero byte).
void MakeSite(const fs::path& root) {
  fs::create_directories(root / "eyy");
  const char* texts[] = {"\xCC\xBD\xCB\xF7\xD3\xB0\xCA\xD3\r\n",
                         "\xB5\xE7\xD3\xB0\r\n",
                         "\xB5\xE7\xCA\xD3\xBE\xE7\r\n",
                         "\xB6\xAF\xC2\xFE\r\n",
                         "\xD7\xDB\xD2\xD5\r\n",
                         "\xBC\xCD\xC2\xBC\xC6\xAC\r\n",
                         "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9\xA3\xA1\r\n"};
  int i = 0;
  for (const tavrel::ConfigFile& file : tavrel::ConfigFileCatalogue().first(7)) {
    std::ofstream(root / std::string(file.path).substr(1), std::ios::binary) << texts[i++];
  }
  std::string block(1 << 20, 'a');
  for (std::size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>('a' + j % 26);
  std::ofstream large(root / "large.bin", std::ios::binary);
  for (std::size_t written = 0; written < kLargeBody; written += block.size()) large << block;
}

// The floor for keeping a body in memory: one libcurl transfer appending into a string
// reserved (and advised for large pages) up front, with no pull and no second copy.
double LibcurlIntoMemoryMs(const std::string& url) {
  auto start = Clock::now();
  std::string body;
  body.reserve(kLargeBody);
  tavrel::AdviseLargeBodyBuffer(body.data(), kLargeBody);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 102400L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return Ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  fs::path root = fs::temp_directory_path() / ("tavrel-fetch-bench-" + std::to_string(getpid()));
  MakeSite(root);

  fs::path ready = root / "ready.json";
  pid_t server = Spawn(
      {TAVREL_SITE_SERVER_COMMAND, "--listen", "127.0.0.1:0", "--root", root.string(), "--ready-file", ready.string()});
  if (server < 0) {
    std::fprintf(stderr, "cannot start %s\n", TAVREL_SITE_SERVER_COMMAND);
    return 1;
  }
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(ready) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::ifstream ready_in(ready);
  std::string ready_text;
  std::getline(ready_in, ready_text);
  std::size_t at = ready_text.find("\"url\":\"");
  if (at == std::string::npos) {
    std::fprintf(stderr, "the site server did not start\n");
    kill(server, SIGTERM);
    return 1;
  }
  const std::string base = ready_text.substr(at + 7, ready_text.find('"', at + 7) - at - 7);
  tavrel::SiteAddresses sites{base, base, base + "/"};

  // Large body.
  std::vector<double> ours_large, curl_large, floor_large;
  const std::string large_url = base + "/large.bin";
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    {
      tavrel::RemoteTextFetcher fetcher;
      std::string text = fetcher.FetchRemoteText(large_url);
      if (text.size() != kLargeBody) std::fprintf(stderr, "short body: %zu\n", text.size());
    }
    ours_large.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    if (!RunToEnd({"curl", "-s", "-o", "/dev/null", large_url})) std::fprintf(stderr, "curl failed\n");
    curl_large.push_back(Ms(Clock::now() - start));
    floor_large.push_back(LibcurlIntoMemoryMs(large_url));
  }

  // The seven start-up files, in order, as the window's start-up reads them.
  std::vector<std::string> seven;
  for (const tavrel::ConfigFile& file : tavrel::ConfigFileCatalogue().first(7)) {
    seven.push_back(tavrel::ConfigFileAddress(sites, file.path));
  }
  std::vector<double> ours_seven, curl_seven;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    {
      tavrel::RemoteTextFetcher fetcher;
      for (const std::string& url : seven) {
        if (fetcher.FetchRemoteText(url).empty()) std::fprintf(stderr, "empty text for %s\n", url.c_str());
      }
    }
    ours_seven.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    for (const std::string& url : seven) RunToEnd({"curl", "-s", "-o", "/dev/null", url});
    curl_seven.push_back(Ms(Clock::now() - start));
  }

  // Peak memory: the high-water mark is reset (clear_refs 5), then one large fetch is made.
  long before = StatusFieldKiB("VmRSS:");
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  {
    tavrel::RemoteTextFetcher fetcher;
    std::string text = fetcher.FetchRemoteText(large_url);
  }
  long peak = StatusFieldKiB("VmHWM:");
  double added_mib = (peak - before) / 1024.0;
  double body_mib = kLargeBody / (1024.0 * 1024.0);

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(root);

  const double large_ratio = Median(ours_large) / Median(curl_large);
  const double seven_ratio = Median(ours_seven) / Median(curl_seven);
  const double memory_ratio = added_mib / body_mib;
  std::printf("fetch bench, %d runs, medians\n", runs);
  std::printf("  64 MiB body:      FetchRemoteText %8.1f ms   curl %8.1f ms   ratio %.2f  (target <= 1.10) %s\n",
              Median(ours_large), Median(curl_large), large_ratio, large_ratio <= 1.10 ? "ok" : "MISSED");
  std::printf("                    (libcurl into a reserved string, the in-memory floor: %.1f ms, ratio %.2f)\n",
              Median(floor_large), Median(ours_large) / Median(floor_large));
  std::printf("  7 start-up files: FetchRemoteText %8.2f ms   curl %8.2f ms   ratio %.3f (target < 1) %s\n",
              Median(ours_seven), Median(curl_seven), seven_ratio, seven_ratio < 1.0 ? "ok" : "MISSED");
  std::printf("  peak memory added by the 64 MiB fetch: %.1f MiB for a %.0f MiB body, ratio %.3f (target <= 1.20) %s\n",
              added_mib, body_mib, memory_ratio, memory_ratio <= 1.20 ? "ok" : "MISSED");
  return 0;
}
