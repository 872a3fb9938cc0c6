#pragma once

// The program's sequence, once for both platforms. At start: build the window hidden, read the
// seven start-up files, apply their texts in the table's order, show the window. At each
// click: read the button's file if it has one, then act. The reads run on a thread of their
// own; the front end keeps its event loop running meanwhile, so the window paints and the
// engine works, and holds back the user's input to the main window until the read has ended.

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "actions/site_reads.h"
#include "actions/site_services.h"
#include "remote/site_addresses.h"
#include "window/control_id.h"
#include "window/window_operations.h"

namespace tavrel {

// What a front end does for the session, and nothing more: the session calls each of these.
class SessionFrontEnd {
 public:
  // The window builder up to the Created event: the window and all its controls, hidden, the
  // browser's home page requested. False, with the reason in `error`, when it failed.
  virtual bool Build(std::string* error) = 0;
  // The built window's operations.
  virtual WindowOperations& Window() = 0;
  // Runs the event loop until `ended()` holds. Input to the main window that arrives meanwhile
  // is held back (a close request acts at once); other windows (the engine's pop-ups) work as
  // usual. False when the main window was closed meanwhile: the read is then abandoned.
  virtual bool PumpWhileReading(const std::function<bool()>& ended) = 0;
  // A call that makes a running PumpWhileReading look at `ended()` again. It runs on the
  // reading thread, possibly after the front end is gone: it must not hold the front end.
  virtual std::function<void()> WakeUpCall() = 0;
  // Shows and activates the window, the focus on the first tab stop.
  virtual void Show() = 0;
  // Input held back during a read goes to its targets, in the order it came, as soon as the
  // handler that called this has returned; input that arrives meanwhile queues behind it.
  virtual void ReleaseHeldInput() = 0;
  // Runs the event loop until the main window has gone; returns the process status.
  virtual int RunUntilClosed() = 0;
  // Tells the user that the program could not start (an error box, where one can show);
  // returns the process status for a failed start.
  virtual int ShowStartupFailure() = 0;

 protected:
  ~SessionFrontEnd() = default;
};

class SiteSession {
 public:
  SiteSession(SiteAddresses sites, SiteServices services, SessionFrontEnd& front_end);
  SiteSession(const SiteSession&) = delete;
  SiteSession& operator=(const SiteSession&) = delete;

  // The whole run of the program: Start, then the event loop until the window has gone.
  // Returns the process status: the front end's, or its status for a failed start, whose
  // reason goes to the operators' channel. When a read that was walked away from still runs at
  // the end, the process ends there and then, without waiting for it (no return).
  int Run();

  // build -> seven reads -> apply -> show. False, with the reason in `error`, when the window
  // could not be built (the caller shows the error box).
  bool Start(std::string* error);

  // A button reported Clicked: its read, if it has one, then its action. A click that comes
  // while another one's read runs (only a programmatic one can: the user's input is held)
  // waits for it and then runs in its turn.
  void Clicked(ControlId button);

  // Whether a read that was walked away from is still running on its thread: the process must
  // then end without waiting for it.
  bool ReadStillRunning() const { return last_reads_ && !last_reads_->AllEnded(); }

  const SiteAddresses& sites() const { return sites_; }
  const SiteServices& services() const { return services_; }

 private:
  std::shared_ptr<SiteReads> StartReads(std::vector<std::string> addresses);
  void PopulateWindowFromSite(SiteReads& reads);
  // Returns false when the window went while the button's read ran.
  bool RunButtonAction(ControlId button);

  SiteAddresses sites_;
  SiteServices services_;
  SessionFrontEnd& front_end_;
  std::shared_ptr<SiteReads> last_reads_;
  bool clicking_ = false;
  std::deque<ControlId> waiting_clicks_;
};

}  // namespace tavrel
