#include "actions/button_actions.h"

#include <string>

#include "actions/catalogue.h"
#include "actions/open_in_system_browser.h"
#include "actions/web_address.h"
#include "base/diagnostics.h"
#include "window/layout.h"

namespace tavrel {
namespace {

using enum ControlId;

enum class Source { SiteFile, SecondSitePage, ForumPage };
enum class Destination { EmbeddedBrowser, SystemBrowser };

struct ButtonAction {
  ControlId button;
  Source source;  // SiteFile: the button's address file in the catalogue
  Destination destination;
};

// clang-format off
// button   address from            opened in
const ButtonAction kActions[] = {
    {Button1, Source::SiteFile,       Destination::EmbeddedBrowser},
    {Button2, Source::SiteFile,       Destination::EmbeddedBrowser},
    {Button3, Source::SiteFile,       Destination::EmbeddedBrowser},
    {Button4, Source::SiteFile,       Destination::EmbeddedBrowser},
    {Button5, Source::SiteFile,       Destination::EmbeddedBrowser},
    {Button6, Source::SiteFile,       Destination::SystemBrowser},
    {Button7, Source::ForumPage,      Destination::SystemBrowser},
    {Button8, Source::SecondSitePage, Destination::EmbeddedBrowser},
};
// clang-format on

// The operators' line for one action: the button, and what went where or why nothing did.
void ReportAction(ControlId button, const std::string& what) {
  if (DiagnosticsEnabled()) WriteDiagnosticLine(std::string("action ") + NameOf(button) + ": " + what);
}

std::string Shown(std::string_view address) { return QuoteForDiagnostics(RedactAddress(address)); }

const ButtonAction* ActionOf(ControlId button) {
  for (const ButtonAction& action : kActions) {
    if (action.button == button) return &action;
  }
  return nullptr;
}

}  // namespace

void ReportAbandonedAction(ControlId button) {
  ReportAction(button, "nothing done: the window was closed while the address file was read");
}

std::optional<std::string> ButtonReadAddress(ControlId button, const SiteAddresses& sites) {
  const ButtonAction* action = ActionOf(button);
  if (action == nullptr || action->source != Source::SiteFile) return std::nullopt;
  const ConfigFile* file = AddressFileOf(button);
  if (file == nullptr) return std::nullopt;
  return ConfigFileAddress(sites, file->path);
}

void FinishButtonAction(ControlId button, std::string_view read_text, WindowOperations& window,
                        const SiteAddresses& sites, const SiteServices& services) {
  const ButtonAction* action = ActionOf(button);
  if (action == nullptr) return;
  std::string address;
  switch (action->source) {
    case Source::SiteFile:
      address.assign(read_text);
      break;
    case Source::SecondSitePage:
      address = SecondSitePageAddress(sites);
      break;
    case Source::ForumPage:
      address = sites.ForumPageUrl;
      break;
  }
  if (action->destination == Destination::EmbeddedBrowser) {
    // The empty text still goes (the browser then shows nothing); a text that is not a web
    // address leaves the browser where it is.
    if (!address.empty() && !IsWebAddressForBrowser(address)) {
      ReportAction(button, "not handed to the browser, not a web address: " + Shown(address));
      return;
    }
    ReportAction(button, "handed to the browser: " + Shown(address));
    window.SetBrowserUrl(address);
  } else {
    ReportAction(button, PassesSchemeTest(address)
                             ? "handed to the desktop to open: " + Shown(address)
                             : "not handed to the desktop, not an http or https address: " + Shown(address));
    services.open_in_system_browser(address);
  }
}

}  // namespace tavrel
