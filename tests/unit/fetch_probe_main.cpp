// tavrel_fetch_probe: the program's fetch, alone in a process of its own, so a test can give it
// exactly the environment it wants (TAVREL_DEBUG set or not: the program reads it once) and
// watch its stderr. Reads each address in turn with one fetcher and prints each text's size.
//
//   tavrel_fetch_probe [--connect-ms N] [--receive-ms N] [--read-ms N] [--trust PEM-FILE] ADDRESS...

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "remote/remote_text.h"

int main(int argc, char** argv) {
  tavrel::HttpClientOptions options;
  std::vector<std::string> addresses;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const bool has_value = i + 1 < argc;
    if (flag == "--connect-ms" && has_value) {
      options.connect_timeout = std::chrono::milliseconds{std::atol(argv[++i])};
    } else if (flag == "--receive-ms" && has_value) {
      options.receive_timeout = std::chrono::milliseconds{std::atol(argv[++i])};
    } else if (flag == "--read-ms" && has_value) {
      options.read_timeout = std::chrono::milliseconds{std::atol(argv[++i])};
    } else if (flag == "--trust" && has_value) {
      std::ifstream in(argv[++i], std::ios::binary);
      std::ostringstream pem;
      pem << in.rdbuf();
      options.trusted_test_certificate_pem = pem.str();
    } else {
      addresses.push_back(flag);
    }
  }
  tavrel::RemoteTextFetcher fetcher(options);
  for (const std::string& address : addresses) {
    std::printf("%zu\n", fetcher.FetchRemoteText(address).size());
  }
  return 0;
}
