#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "actions/site_services.h"
#include "actions/site_session.h"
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

// One run of the program after GTK is initialised: the GTK front end of the site session. It
// builds, pumps and shows; the session decides. The event loop is the caller's (RunProgram
// runs gtk_main; tests pump).
class ProgramSession final : public SessionFrontEnd {
 public:
  ProgramSession(SiteAddresses sites, ProgramOptions options);
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  // Builds the window hidden, reads and applies the seven texts, then shows it. False, with
  // the reason in `error`, when the window could not be built.
  bool Start(std::string* error);
  // Start, gtk_main until the window has gone, the end (SiteSession::Run).
  int Run() { return session_.Run(); }
  // The window, until it is destroyed with the session (still there after it was closed).
  MainWindowGtk* window() const { return window_.get(); }
  const SiteAddresses& sites() const { return session_.sites(); }
  const SiteServices& services() const { return session_.services(); }
  // Whether a read that the program walked away from (the window closed during it) still runs.
  bool ReadStillRunning() const { return session_.ReadStillRunning(); }

  // SessionFrontEnd
  bool Build(std::string* error) override;
  WindowOperations& Window() override;
  bool PumpWhileReading(const std::function<bool()>& ended) override;
  std::function<void()> WakeUpCall() override;
  void Show() override;
  void ReleaseHeldInput() override;
  int RunUntilClosed() override;
  int ShowStartupFailure() override;

 private:
  SiteAddresses sites_;
  SiteSession session_;
  std::unique_ptr<MainWindowGtk> window_;
};

// The whole program on Linux. Returns the process exit status: 0 after the window was closed,
// 255 when start-up failed (after an error box where a display exists, and one line on stderr).
// When a read still runs at the end, the process ends there and then (it does not return).
int RunProgram(const SiteAddresses& sites, const ProgramOptions& options = {});

// Handles the events that are waiting at this moment, once; events that they cause wait for
// the next loop.
void HandlePendingEventsOnce();

}  // namespace tavrel
