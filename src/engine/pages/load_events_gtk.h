#pragma once

// The words in which a view's page load (page_load_gtk.h) tells its parts what the engine
// reported, and in which they answer with a load of the program's own.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace tavrel {

// The steps of a load that goes well, in the order the engine reports them. A failed load
// ends with Finished too, after its failure.
enum class LoadStep { Started, Redirected, Committed, Finished };

inline LoadStep LoadStepOf(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      return LoadStep::Started;
    case WEBKIT_LOAD_REDIRECTED:
      return LoadStep::Redirected;
    case WEBKIT_LOAD_COMMITTED:
      return LoadStep::Committed;
    case WEBKIT_LOAD_FINISHED:
      break;
  }
  return LoadStep::Finished;
}

// A load that failed: the engine's error, or a certificate the engine refused (then `error`
// is null).
struct LoadFailure {
  std::string address;  // the address that failed, "" when the engine names none
  const GError* error = nullptr;
  std::optional<GTlsCertificateFlags> certificate;  // what is wrong with a refused certificate
};

// A load the program starts itself in the view: the same address once more, or our error page
// under the address, naming the reason.
struct OwnLoad {
  enum class Kind { Again, ErrorPage };
  Kind kind = Kind::Again;
  std::string address;
  std::string reason;  // for the error page
};

}  // namespace tavrel
