#include "engine/pages/page_load_gtk.h"

#include <memory>
#include <utility>

#include "engine/downloads/download_consent_gtk.h"
#include "engine/pages/error_page_gtk.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/instance_state_gtk.h"

namespace tavrel {
namespace {

constexpr InstanceKey<PageLoadGtk> kPageLoadKey{"tavrel-page-load"};

std::string Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

PageLoadGtk& PageLoadGtk::AttachTo(WebKitWebView* view, PolicyDecider decide) {
  if (PageLoadGtk* known = Of(view)) return *known;
  // Kept on the view, so it is freed after the handlers below have gone with the view.
  PageLoadGtk* load = KeepForLifeOf(view, kPageLoadKey, std::make_unique<PageLoadGtk>(view, decide));
  ConnectForLifeOf(view, engine_signals::kLoadChanged, OnLoadChanged, load);
  ConnectForLifeOf(view, engine_signals::kLoadFailed, OnLoadFailed, load);
  ConnectForLifeOf(view, engine_signals::kLoadFailedWithTlsErrors, OnLoadFailedWithTlsErrors, load);
  ConnectForLifeOf(view, engine_signals::kAuthenticate, OnAuthenticate, load);
  ConnectForLifeOf(view, engine_signals::kWebProcessTerminated, OnPageProcessGone, load);
  ConnectForLifeOf(view, engine_signals::kDecidePolicy, OnDecidePolicy, load);
  ConnectForLifeOf(view, engine_signals::kResourceLoadStarted, OnResourceLoadStarted, load);
  return *load;
}

PageLoadGtk* PageLoadGtk::Of(WebKitWebView* view) { return KeptOn(view, kPageLoadKey); }

PageLoadGtk::PageLoadGtk(WebKitWebView* view, PolicyDecider decide)
    : view_(view),
      decide_(decide),
      queue_(view),
      watchdog_([this](const std::string& address, const std::string& reason) {
        StartOwnLoad(OwnLoad{OwnLoad::Kind::ErrorPage, address, reason});
      }) {}

void PageLoadGtk::Close() {
  closed_ = true;
  queue_.Close();
  watchdog_.Forget();
}

std::string PageLoadGtk::CurrentAddress() const { return Text(webkit_web_view_get_uri(view_)); }

void PageLoadGtk::StartOwnLoad(const OwnLoad& load) {
  // The user's newer address, already on its way, wins over anything of ours.
  if (closed_ || !queue_.MayStartOwnLoad()) return;
  switch (load.kind) {
    case OwnLoad::Kind::Again:
      webkit_web_view_load_uri(view_, load.address.c_str());
      return;
    case OwnLoad::Kind::ErrorPage:
      LoadErrorPage(view_, load.address, load.reason);
      return;
  }
}

// Every step: first the engine has taken up the navigation it was given, so the user's
// waiting address goes; then what the step means for our error page, the watchdog (which may
// show our page for a load the engine ended in an empty page) and the download consent.
void PageLoadGtk::Stepped(LoadStep step) {
  if (closed_) return;
  queue_.LoadReported();
  const std::string address = CurrentAddress();
  if (step == LoadStep::Committed) failed_loads_.PageShown();
  watchdog_.Step(step, address);
  if (step == LoadStep::Committed) NotePageCommitted(view_, address);
}

// A failure: first the user's waiting address goes, and wins over an error page of ours; then
// the error page decides (nothing, the address again, or our page), and the watchdog and the
// consent follow what it decided: a load tried again is still waited for, and keeps the
// permission of the navigation it continues.
bool PageLoadGtk::Failed(const LoadFailure& failure) {
  if (closed_) return false;
  queue_.LoadReported();
  const FailureAnswer answer = failed_loads_.Answer(failure);
  const bool tried_again = answer.kind == FailureAnswer::Kind::TryAgain;
  switch (answer.kind) {
    case FailureAnswer::Kind::NotAFailure:
      break;
    case FailureAnswer::Kind::TryAgain:
      StartOwnLoad(OwnLoad{OwnLoad::Kind::Again, failure.address, {}});
      break;
    case FailureAnswer::Kind::ShowErrorPage:
      StartOwnLoad(OwnLoad{OwnLoad::Kind::ErrorPage, failure.address, answer.reason});
      break;
  }
  watchdog_.Failed(failure.address, tried_again);
  if (!tried_again) NoteNavigationFailed(view_, failure.address, failure.error);
  return answer.kind != FailureAnswer::Kind::NotAFailure;
}

// The page process took its load with it: the watchdog has nothing left to wait for, the
// recovery decides first (the page again, or our page), and the user's waiting address goes
// only when the recovery started nothing; otherwise it waits for that load.
void PageLoadGtk::PageProcessGone(WebKitWebProcessTerminationReason reason) {
  if (closed_) return;
  watchdog_.Forget();
  if (const auto load = recovery_.Ended(reason, CurrentAddress())) StartOwnLoad(*load);
  queue_.PageProcessGone();
}

void PageLoadGtk::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, PageLoadGtk* self) {
  self->Stepped(LoadStepOf(event));
}

gboolean PageLoadGtk::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                   PageLoadGtk* self) {
  return self->Failed(LoadFailure{Text(failing_uri), error, std::nullopt}) ? TRUE : FALSE;
}

gboolean PageLoadGtk::OnLoadFailedWithTlsErrors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                                                GTlsCertificateFlags errors, PageLoadGtk* self) {
  return self->Failed(LoadFailure{Text(failing_uri), nullptr, errors}) ? TRUE : FALSE;
}

// The server has answered, asking who the user is; the engine asks the user, who may take
// their time. The load goes on unwatched from here; the question is the engine's.
gboolean PageLoadGtk::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest*, PageLoadGtk* self) {
  self->watchdog_.Forget();
  return FALSE;
}

void PageLoadGtk::OnPageProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason, PageLoadGtk* self) {
  self->PageProcessGone(reason);
}

// The consent sees every navigation and answer before it is decided, since a decision may
// leave the page before the consent could learn who asked for it.
gboolean PageLoadGtk::OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     PageLoadGtk* self) {
  NotePolicyAsked(view, decision, type);
  return self->decide_ != nullptr && self->decide_(view, decision, type) ? TRUE : FALSE;
}

// Runs for every resource a page loads: it looks no further than the view's own page.
void PageLoadGtk::OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                                        PageLoadGtk*) {
  if (resource != webkit_web_view_get_main_resource(view)) return;
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri != nullptr) NoteMainResourceRequested(view, uri);
}

}  // namespace tavrel
