#include "remote/remote_text.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <new>

#include "base/diagnostics.h"
#include "remote/address.h"
#include "remote/body_memory.h"
#include "remote/read_report.h"

namespace tavrel {
namespace {

constexpr std::size_t kDefaultChunkSize = 10240;
constexpr std::size_t kLargestChunkSize = 102400;

// The Content-Length value read the way atol reads it: leading whitespace, an optional sign,
// then digits up to the first other character. Saturates instead of overflowing, since only
// "at least 102399" matters to the caller.
long long ParseLeadingInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  constexpr long long kSaturated = 1'000'000'000'000LL;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(kSaturated, value * 10 + (text[i] - '0'));
  }
  return negative ? -value : value;
}

// Grows the body's room as bytes come: doubling, but never past the cap, so a body near the cap
// does not briefly hold almost twice its size.
void Reserve(std::string& body, std::size_t size) {
  body.reserve(size);
  if (body.capacity() >= 4 * 1024 * 1024) {
    AdviseLargeBodyBuffer(body.data() + body.size(), body.capacity() - body.size());
  }
}

void MakeRoom(std::string& body, std::size_t more) {
  std::size_t needed = body.size() + more;
  if (needed <= body.capacity()) return;
  Reserve(body, std::min(kMaxBodyBytes, std::max(needed, body.capacity() * 2)));
}

}  // namespace

std::size_t ReadChunkSize(const std::optional<std::string>& content_length) {
  if (!content_length) return kDefaultChunkSize;
  long long value = ParseLeadingInteger(*content_length);
  if (value < 1) return kDefaultChunkSize;
  return static_cast<std::size_t>(std::min<long long>(value + 1, kLargestChunkSize));
}

RemoteTextFetcher::RemoteTextFetcher(HttpClientOptions options) : options_(std::move(options)) {}

RemoteTextFetcher::~RemoteTextFetcher() = default;

std::string RemoteTextFetcher::FetchRemoteText(std::string_view address) noexcept {
  const auto started = std::chrono::steady_clock::now();
  ReadReport report;
  std::string text;
  try {
    text = Fetch(address, report);
  } catch (...) {
    // Out of memory or anything else: a fetch that fails gives the empty text.
    text.clear();
    report.outcome = ReadReport::Outcome::OutOfMemory;
  }
  if (DiagnosticsEnabled()) {
    try {
      report.elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      WriteDiagnosticLine(FormatReadReport(address, report, options_));
    } catch (...) {
      // A line that cannot be written is not worth a read.
    }
  }
  return text;
}

std::string RemoteTextFetcher::Fetch(std::string_view address, ReadReport& report) {
  using Outcome = ReadReport::Outcome;
  report.outcome = Outcome::EmptyAddress;
  if (address.empty()) return {};
  report.outcome = Outcome::NotAnAddress;
  std::optional<CrackedAddress> cracked = CrackAddress(address);
  if (!cracked) return {};

  // A client that could not be made is tried again by the next fetch.
  report.outcome = Outcome::NoClient;
  if (!client_) client_ = HttpClient::Open(options_);
  if (!client_) return {};

  report.outcome = Outcome::SendFailed;
  std::unique_ptr<HttpResponse> response = client_->Send(*cracked, report.failure);
  if (!response) return {};
  report.outcome = Outcome::Answered;
  report.failure = TransferFailure::None;
  if (DiagnosticsEnabled()) report.status_line = response->StatusLine();

  std::optional<std::string> content_length = response->ContentLength();
  const std::size_t chunk_size = ReadChunkSize(content_length);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk_size]);
  if (!buffer) {
    report.outcome = Outcome::OutOfMemory;
    return {};
  }

  // A stated length is only a hint: room for it is taken up front (up to the cap), and the
  // body still ends where the data ends.
  std::string body;
  if (content_length) {
    long long stated = ParseLeadingInteger(*content_length);
    if (stated > 0) Reserve(body, std::min<std::size_t>(static_cast<std::size_t>(stated), kMaxBodyBytes));
  }

  for (;;) {
    if (body.size() >= kMaxBodyBytes) {
      report.size_cap_reached = true;
      break;
    }
    const std::size_t capacity = std::min(chunk_size, kMaxBodyBytes - body.size());
    if (options_.read_observer) options_.read_observer(capacity);
    ReadResult read = response->Read(buffer.get(), capacity);
    // A failed read keeps what arrived before it (a time-out included); a read of nothing is
    // the end.
    if (read.status == ReadResult::Status::Failed) {
      report.failure = read.failure == TransferFailure::None ? TransferFailure::Other : read.failure;
      break;
    }
    if (read.status != ReadResult::Status::Data || read.bytes == 0) break;
    const std::size_t bytes = std::min(read.bytes, capacity);
    MakeRoom(body, bytes);
    body.append(buffer.get(), bytes);
  }
  buffer.reset();
  response.reset();

  report.bytes_received = body.size();
  body.resize(std::strlen(body.c_str()));
  report.text_bytes = body.size();
  // A text cut short (a zero byte, a length that was a lie) gives back the room it does not use.
  if (body.capacity() - body.size() > 64 * 1024) body.shrink_to_fit();
  return body;
}

}  // namespace tavrel
