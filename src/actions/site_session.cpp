#include "actions/site_session.h"

#include <utility>

#include "actions/button_actions.h"
#include "actions/populate_window.h"
#include "base/diagnostics.h"
#include "base/process_end.h"

namespace tavrel {

SiteSession::SiteSession(SiteAddresses sites, SiteServices services, SessionFrontEnd& front_end)
    : sites_(std::move(sites)), services_(std::move(services)), front_end_(front_end) {}

std::shared_ptr<SiteReads> SiteSession::StartReads(std::vector<std::string> addresses) {
  last_reads_ = SiteReads::Start(services_.fetch_remote_text, std::move(addresses), front_end_.WakeUpCall());
  return last_reads_;
}

int SiteSession::Run() {
  std::string error;
  int status = 0;
  if (Start(&error)) {
    status = front_end_.RunUntilClosed();
  } else {
    WriteOperatorLine("the start-up window could not be loaded: " + error);
    status = front_end_.ShowStartupFailure();
  }
  // Closed while a read ran: the read is abandoned, and nothing waits for it.
  if (ReadStillRunning()) EndProcessNow(status);
  return status;
}

bool SiteSession::Start(std::string* error) {
  // The start-up reads begin before the window is built: the builder's slow part (the engine's
  // view, the browser control) then overlaps the site's answers instead of preceding them.
  // Their texts wait until the window exists and are applied in the table's order; the window
  // shows only once all seven are in place. A build that fails walks away from them.
  std::shared_ptr<SiteReads> reads = StartReads(PopulationAddresses(sites_));
  if (!front_end_.Build(error)) return false;
  PopulateWindowFromSite(*reads);
  return true;
}

void SiteSession::PopulateWindowFromSite(SiteReads& reads) {
  const auto steps = PopulationSteps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!front_end_.PumpWhileReading([&reads, i] { return reads.Ended(i); })) return;
    ApplyPopulationText(*steps[i], reads.Take(i), front_end_.Window());
  }
  front_end_.Show();
  front_end_.ReleaseHeldInput();
}

void SiteSession::Clicked(ControlId button) {
  if (clicking_) {
    waiting_clicks_.push_back(button);
    return;
  }
  clicking_ = true;
  bool window_open = RunButtonAction(button);
  while (window_open && !waiting_clicks_.empty()) {
    const ControlId next = waiting_clicks_.front();
    waiting_clicks_.pop_front();
    window_open = RunButtonAction(next);
  }
  waiting_clicks_.clear();
  clicking_ = false;
  if (window_open) front_end_.ReleaseHeldInput();
}

bool SiteSession::RunButtonAction(ControlId button) {
  std::string text;
  if (std::optional<std::string> address = ButtonReadAddress(button, sites_)) {
    std::shared_ptr<SiteReads> read = StartReads({std::move(*address)});
    if (!front_end_.PumpWhileReading([&read] { return read->Ended(0); })) {
      ReportAbandonedAction(button);
      return false;
    }
    text = read->Take(0);
  }
  FinishButtonAction(button, text, front_end_.Window(), sites_, services_);
  return true;
}

}  // namespace tavrel
