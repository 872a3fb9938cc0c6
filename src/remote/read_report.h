#pragma once

// What one read came to, in the terms an operator needs when a caption stays empty: for the
// diagnostic line that the fetch writes when diagnostics are on.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "remote/http_client.h"

namespace tavrel {

struct ReadReport {
  enum class Outcome {
    EmptyAddress,  // nothing sent
    NotAnAddress,  // does not parse, or neither http nor https: nothing sent
    NoClient,      // the platform would not make an HTTP client
    SendFailed,    // no answer: see failure
    Answered,      // an answer was read; failure tells whether its body was cut short
    OutOfMemory,
  };
  Outcome outcome = Outcome::EmptyAddress;
  TransferFailure failure = TransferFailure::None;
  bool size_cap_reached = false;
  std::size_t bytes_received = 0;  // body bytes, before the cut at the first zero byte
  std::size_t text_bytes = 0;      // the text handed over
  std::chrono::milliseconds elapsed{0};
  std::string status_line;  // the final answer's, as the server wrote it
};

// The cause in a few words, with the figure it depends on ("time-out: no data for 60 s").
std::string DescribeTransferFailure(TransferFailure failure, const HttpClientOptions& options);

// One line, without the "tavrel: " prefix and the line end, e.g.
//   read http://site/eyy/11.txt: 12 bytes in 4 ms, status "HTTP/1.0 200 OK"
//   read http://site/eyy/11.txt: failed (connection refused) after 2 ms
// The address's password is never shown.
std::string FormatReadReport(std::string_view address, const ReadReport& report, const HttpClientOptions& options);

}  // namespace tavrel
