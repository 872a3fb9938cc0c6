#pragma once

// The operators' diagnostic channel. Failures stay silent for the user; with TAVREL_DEBUG=1 in
// the environment the program writes one line per read (and per action) naming what happened,
// to stderr on Linux and to OutputDebugStringA (and stderr when there is one) on Windows.
// Without the variable nothing is written and nothing is formatted.
//
// Usage, from any thread:
//   if (DiagnosticsEnabled()) WriteDiagnosticLine("action 按钮3: ... " + RedactAddress(url));

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

// Whether the channel is on: TAVREL_DEBUG set to anything but "" or "0". The environment is
// read once, at the first call; later changes to it do not count.
bool DiagnosticsEnabled();

// Writes FormatDiagnosticLine(line). Lines from several threads never interleave. Does nothing
// when the channel is off.
void WriteDiagnosticLine(std::string_view line);

// The same line, written whether the channel is on or not: for the few things an operator
// must learn on any run (web content without its sandbox, a start-up that failed). Every line
// the program writes goes through here or WriteDiagnosticLine, so each is escaped alike.
void WriteOperatorLine(std::string_view line);

// `line` as it is written: "tavrel: " in front, a line end added. Control characters inside (C0,
// DEL, C1 as a raw byte or in UTF-8) are escaped byte by byte (\xNN), so a line stays one line
// whatever it quotes and sends nothing a terminal would act on; a line longer than
// kMaxDiagnosticLine bytes is cut (with "..." at the cut) between characters.
std::string FormatDiagnosticLine(std::string_view line);

inline constexpr std::size_t kMaxDiagnosticLine = 4096;

// An address with the password of its user information replaced by "***"
// ("http://user:***@host/..."); anything else unchanged. The user information is found as a
// browser finds it: for http, https, ws, wss and ftp after any run of '/' and '\' following the
// scheme ("http:u:***@host/" too).
std::string RedactAddress(std::string_view address);

// `text` in double quotes, with control characters (as above), quotes and backslashes escaped, cut after
// `limit` bytes (a note of how many were left out follows the closing quote). For texts from
// the site, which may hold anything.
std::string QuoteForDiagnostics(std::string_view text, std::size_t limit = 256);

// Whether a value of TAVREL_DEBUG turns the channel on (nullptr: unset).
bool DiagnosticsValueEnables(const char* value);

// The platform's sink (diagnostics_sink_posix.cpp, diagnostics_sink_win32.cpp): writes one
// finished line, line end included. Called with a lock held, one line at a time.
void WriteDiagnosticSink(std::string_view line);

}  // namespace tavrel
