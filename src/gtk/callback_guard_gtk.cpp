#include "gtk/callback_guard_gtk.h"

#include <glib-object.h>

#include <exception>
#include <string>

#include "base/diagnostics.h"

namespace tavrel {
namespace {

// What is being thrown, for the line: a standard exception's own words, quoted (they may hold
// text from the site), or that it was something else.
std::string DescribeCurrentException() {
  try {
    throw;
  } catch (const std::exception& thrown) {
    return QuoteForDiagnostics(thrown.what());
  } catch (...) {
    return "something that is not a std::exception";
  }
}

void Report(const std::string& where) noexcept {
  try {
    WriteDiagnosticLine(where + " threw: " + DescribeCurrentException() + "; the toolkit goes on without it");
  } catch (...) {
    // Out of memory while formatting: the line is lost, the program goes on.
  }
}

}  // namespace

void ReportEscapedException(const char* where) noexcept {
  if (!DiagnosticsEnabled()) return;
  try {
    Report(where != nullptr ? where : "a callback");
  } catch (...) {
    // Building `where` failed: as above.
  }
}

void ReportEscapedException(gpointer instance, const char* signal) noexcept {
  if (!DiagnosticsEnabled()) return;
  try {
    const char* type = G_IS_OBJECT(instance) ? G_OBJECT_TYPE_NAME(instance) : "an instance";
    Report(std::string("a handler of ") + type + "::" + (signal != nullptr ? signal : "a signal"));
  } catch (...) {
    // Building the signal's name failed: the line is lost, the program goes on.
  }
}

}  // namespace tavrel
