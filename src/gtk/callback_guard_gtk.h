#pragma once

// The one guard around this program's code where the toolkit calls it: a signal handler
// (gtk/signal_gtk.h), a timeout or an idle callback (gtk/source_gtk.h), and any other callback
// that GLib or GTK runs. An exception that reached the toolkit's C code would unwind through
// frames that know nothing of it, or end the program; instead the guard writes one line to the
// operators' channel, naming where and what was thrown, and the caller goes on with a safe
// default.
//
//   return GuardCallback("the answer of the film release", FALSE, [&] { return Decide(...); });

#include <glib.h>

#include <type_traits>
#include <utility>

namespace tavrel {

// Writes the diagnostic line for the exception being handled: "<where> threw: <what>". `where`
// names the callback ("a handler of WebKitWebView::load-changed"). Nothing is formatted when
// the channel is off, and nothing escapes: a failure to write the line loses only the line.
// Call only inside a catch block.
void ReportEscapedException(const char* where) noexcept;
// The same, for a signal: "a handler of <instance's type>::<signal>".
void ReportEscapedException(gpointer instance, const char* signal) noexcept;

// Runs `body`; returns what it returns, or `fallback` when it throws.
template <typename Body, typename Result = std::invoke_result_t<Body&>>
Result GuardCallback(const char* where, std::type_identity_t<Result> fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ReportEscapedException(where);
    return fallback;
  }
}

// The same for a body that returns nothing.
template <typename Body>
requires std::is_void_v<std::invoke_result_t<Body&>>
void GuardCallback(const char* where, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    ReportEscapedException(where);
  }
}

}  // namespace tavrel
