#pragma once

// Whether a download that the engine calls finished really arrived whole. A connection that
// ends early can look like the end of the file: an unencoded body is checked against the length
// its server announced; a compressed one (Content-Encoding) cannot be checked that way, because
// the engine counts only the bytes after decompressing and its decoder takes a cut stream for a
// finished one.

#include <webkit2/webkit2.h>

#include <cstdint>

namespace tavrel {

enum class Arrival {
  Whole,        // the announced length arrived, or none was announced for an unencoded body
  Cut,          // fewer (or more) bytes than announced
  Unconfirmed,  // a compressed body: nothing tells a whole one from a cut one
  Refused,      // the server answered with an error status; its body is not the file
};

Arrival ArrivalOf(WebKitDownload* download);

// The length the download will have once whole, 0 when that is not known beforehand.
std::uint64_t ExpectedLength(WebKitDownload* download);

}  // namespace tavrel
