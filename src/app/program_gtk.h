#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "actions/site_services.h"
#include "remote/http_client.h"
#include "remote/remote_text.h"
#include "remote/site_addresses.h"

namespace tavrel {

class MainWindowGtk;

struct ProgramOptions {
  HttpClientOptions http;  // tests shorten the time-outs
  // Replaces the desktop's "open" (tests watch what would be opened); empty: the real one.
  std::function<void(std::string_view address)> open_in_system_browser;
};

// One run of the program after GTK is initialised: the window builder, the Created event and
// showing the window. The event loop is the caller's (RunProgram runs gtk_main; tests pump).
class ProgramSession {
 public:
  ProgramSession(SiteAddresses sites, ProgramOptions options);
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  // Builds the window hidden, reports Created (the seven reads), then shows it. False, with the
  // reason in `error`, when the window could not be built.
  bool Start(std::string* error);
  // The window, until it is destroyed with the session (still there after it was closed).
  MainWindowGtk* window() const { return window_.get(); }
  const SiteAddresses& sites() const { return sites_; }
  const SiteServices& services() const { return services_; }

 private:
  SiteAddresses sites_;
  ProgramOptions options_;
  RemoteTextFetcher fetcher_;
  SiteServices services_;
  std::unique_ptr<MainWindowGtk> window_;
};

// The whole program on Linux. Returns the process exit status: 0 after the window was closed,
// 255 when start-up failed (after an error box where a display exists, and one line on stderr).
int RunProgram(const SiteAddresses& sites, const ProgramOptions& options = {});

// Handles the events that are waiting at this moment, once; events that they cause wait for
// the next loop.
void HandlePendingEventsOnce();

}  // namespace tavrel
