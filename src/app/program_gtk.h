#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "actions/site_services.h"
#include "actions/site_session.h"
#include "app/curl_load_after_build_gtk.h"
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

// One run of the program after GTK is initialised: the main window, which is the session's
// front end, and the site session that decides. The event loop is the session's (Run) or the
// caller's (tests call Start and pump).
class ProgramSession final {
 public:
  ProgramSession(const SiteAddresses& sites, const ProgramOptions& options);
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  // Builds the window hidden, reads and applies the seven texts, then shows it. False, with
  // the reason in `error`, when the window could not be built.
  bool Start(std::string* error) { return session_.Start(error); }
  // Start, gtk_main until the window has gone, the end (SiteSession::Run).
  int Run() { return session_.Run(); }
  // The window once built, until it is destroyed with the session (still there after it was
  // closed); nothing before or after a failed build.
  MainWindowGtk* window() const;
  const SiteAddresses& sites() const { return session_.sites(); }
  const SiteServices& services() const { return session_.services(); }
  // Whether a read that the program walked away from (the window closed during it) still runs.
  bool ReadStillRunning() const { return session_.ReadStillRunning(); }

 private:
  std::unique_ptr<MainWindowGtk> window_;
  CurlLoadAfterBuild front_end_;
  SiteSession session_;
};

// The whole program on Linux. Returns the process exit status: 0 after the window was closed,
// 255 when start-up failed (after an error box where a display exists, and one line on stderr).
// When a read still runs at the end, the process ends there and then (it does not return).
int RunProgram(const SiteAddresses& sites, const ProgramOptions& options = {});

}  // namespace tavrel
