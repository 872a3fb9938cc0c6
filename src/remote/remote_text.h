#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "remote/http_client.h"

namespace tavrel {

struct ReadReport;

// The most of a body that a fetch keeps. Configuration texts are a few bytes; the cap only
// stops a broken or hostile server from filling the memory with an endless body.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

// The number of bytes asked of each read, from the raw Content-Length value: the value read as
// a decimal integer (leading whitespace and a sign allowed, digits up to the first other
// character), plus one, at most 102400; 10240 when the header is missing or gives 0 or less.
std::size_t ReadChunkSize(const std::optional<std::string>& content_length);

// Reads configuration texts from the site. It owns the one shared HTTP client of the process:
// made by the first fetch that gets past address parsing, reused by every later fetch, closed
// when this object goes, and tried again by the next fetch if making it failed.
//
// FetchRemoteText never fails and never throws: any failure gives the empty text. The text is
// the body's bytes up to the first zero byte, neither decoded nor trimmed. It blocks the calling
// thread until the body has been read or the fetch has failed, and never longer than the
// client's read time limit (HttpClientOptions::read_timeout, two minutes). Any one thread may
// use a fetcher, one fetch at a time. With diagnostics on (base/diagnostics.h), each fetch
// writes one line naming its outcome.
class RemoteTextFetcher {
 public:
  explicit RemoteTextFetcher(HttpClientOptions options = {});
  ~RemoteTextFetcher();
  RemoteTextFetcher(const RemoteTextFetcher&) = delete;
  RemoteTextFetcher& operator=(const RemoteTextFetcher&) = delete;

  std::string FetchRemoteText(std::string_view address) noexcept;

  // For tests: whether the shared client exists now.
  bool HasSharedClient() const { return client_ != nullptr; }

 private:
  std::string Fetch(std::string_view address, ReadReport& report);

  HttpClientOptions options_;
  std::unique_ptr<HttpClient> client_;
};

}  // namespace tavrel
