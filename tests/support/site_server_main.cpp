// tavrel-site-server: the loopback site server as a command, for the demo and the end-to-end
// tests. See README.md beside this file for its options and its log.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "site_server.h"

namespace {

using tavrel::testsupport::Answer;
using tavrel::testsupport::Listener;
using tavrel::testsupport::Milliseconds;
using tavrel::testsupport::SiteServer;
using tavrel::testsupport::SiteServerOptions;

[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr,
               "tavrel-site-server: %s\n"
               "usage: tavrel-site-server [--root DIR] --listen ADDR:PORT[=DIR]... [--tls-listen ADDR:PORT[=DIR]]...\n"
               "                          [--log FILE.jsonl] [--delay TARGET=MS]... [--first-delay TARGET=MS]...\n"
               "                          [--silent TARGET]...\n"
               "                          [--fault TARGET=NAME]...\n"
               "                          [--ready-file FILE] [--cert-out FILE]\n",
               problem.c_str());
  std::exit(2);
}

Listener ParseListener(const std::string& text, bool tls) {
  Listener listener;
  listener.tls = tls;
  std::string address = text;
  if (std::size_t equals = text.find('='); equals != std::string::npos) {
    address = text.substr(0, equals);
    listener.root = text.substr(equals + 1);
  }
  std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) Usage("--listen needs ADDR:PORT, got " + text);
  listener.address = address.substr(0, colon);
  try {
    unsigned long port = std::stoul(address.substr(colon + 1));
    if (port > 65535) throw std::out_of_range("port");
    listener.port = static_cast<std::uint16_t>(port);
  } catch (...) {
    Usage("bad port in " + text);
  }
  return listener;
}

std::string JsonEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void WriteAtomically(const std::string& path, const std::string& content) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  // The server must not outlive whoever started it, even when that owner crashes.
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;

  SiteServerOptions options;
  options.listeners.clear();
  std::vector<std::pair<std::string, long>> delays;
  std::vector<std::pair<std::string, long>> first_delays;
  std::vector<std::string> silent;
  std::vector<std::pair<std::string, Answer>> faults;
  std::string ready_file, cert_out;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(flag + " needs a value");
      return argv[++i];
    };
    if (flag == "--listen") {
      options.listeners.push_back(ParseListener(value(), false));
    } else if (flag == "--tls-listen") {
      options.listeners.push_back(ParseListener(value(), true));
    } else if (flag == "--root") {
      options.root = value();
    } else if (flag == "--log") {
      options.log_path = value();
    } else if (flag == "--delay") {
      std::string argument = value();
      std::size_t equals = argument.rfind('=');
      if (equals == std::string::npos) Usage("--delay needs TARGET=MS");
      delays.emplace_back(argument.substr(0, equals), std::atol(argument.c_str() + equals + 1));
    } else if (flag == "--first-delay") {
      std::string argument = value();
      std::size_t equals = argument.rfind('=');
      if (equals == std::string::npos) Usage("--first-delay needs TARGET=MS");
      first_delays.emplace_back(argument.substr(0, equals), std::atol(argument.c_str() + equals + 1));
    } else if (flag == "--fault") {
      std::string argument = value();
      std::size_t equals = argument.find('=');
      if (equals == std::string::npos) Usage("--fault needs TARGET=NAME");
      std::optional<Answer> answer = Answer::Fault(std::string_view(argument).substr(equals + 1));
      if (!answer) Usage("unknown fault in " + argument);
      faults.emplace_back(argument.substr(0, equals), *answer);
    } else if (flag == "--silent") {
      silent.push_back(value());
    } else if (flag == "--ready-file") {
      ready_file = value();
    } else if (flag == "--cert-out") {
      cert_out = value();
    } else {
      Usage("unknown option " + flag);
    }
  }
  if (options.listeners.empty()) Usage("no --listen given");

  // Every thread the server starts inherits this mask, so the signals reach only the wait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    SiteServer server(options);
    for (const auto& [target, ms] : delays) server.SetAnswer(target, Answer::DelayedFile(Milliseconds{ms}));
    for (const auto& [target, ms] : first_delays) {
      // Answers come on the server's threads, one per connection.
      auto answered = std::make_shared<std::atomic<bool>>(false);
      server.SetHandler(target, [answered, delay = Milliseconds{ms}](const tavrel::testsupport::RecordedRequest&) {
        return Answer::DelayedFile(answered->exchange(true) ? Milliseconds{0} : delay);
      });
    }
    for (const std::string& target : silent) {
      Answer answer;
      answer.silent = true;
      server.SetAnswer(target, answer);
    }
    for (const auto& [target, answer] : faults) server.SetAnswer(target, answer);
    if (!cert_out.empty()) WriteAtomically(cert_out, server.CertificatePem());

    std::string ready = "{\"pid\":" + std::to_string(getpid()) + ",\"listeners\":[";
    for (std::size_t i = 0; i < options.listeners.size(); ++i) {
      std::filesystem::path root = options.listeners[i].root.empty() ? options.root : options.listeners[i].root;
      std::cout << "listening " << server.BaseUrl(i) << " root=" << root.string() << "\n";
      if (i > 0) ready += ",";
      ready += "{\"url\":\"" + server.BaseUrl(i) + "\",\"address\":\"" + options.listeners[i].address +
               "\",\"port\":" + std::to_string(server.Port(i)) + ",\"root\":\"" + JsonEscape(root.string()) + "\"}";
    }
    ready += "]}\n";
    std::cout.flush();
    if (!ready_file.empty()) WriteAtomically(ready_file, ready);

    timespec tick{0, 200'000'000};
    for (;;) {
      int got = sigtimedwait(&signals, nullptr, &tick);
      if (got > 0) break;
      if (getppid() != parent) break;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tavrel-site-server: %s\n", error.what());
    return 1;
  }
  return 0;
}
