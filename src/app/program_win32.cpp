#include "app/program_win32.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "actions/catalogue.h"
#include "actions/open_in_system_browser.h"
#include "actions/site_session.h"
#include "base/diagnostics.h"
#include "main_window/main_window_win32.h"
#include "main_window/startup_failure_win32.h"
#include "remote/remote_text.h"
#include "win32/ole_scope_win32.h"

namespace tavrel::win32 {
namespace {

BrowserBoxSettings BrowserSettingsFor(const SiteAddresses& sites) {
  BrowserBoxSettings browser;
  browser.FontSize = 2;
  browser.Offline = false;
  browser.Silent = false;
  browser.url = HomePageAddress(sites);
  return browser;
}

}  // namespace

int RunTavrelProgram(const SiteAddresses& sites, const HttpClientOptions& http) {
  OleScope ole;
  if (!ole.initialised()) {
    WriteOperatorLine("the start-up window could not be loaded: OLE could not be initialised");
    return ShowStartupFailureBox();
  }

  // Shared with the reading threads: a read walked away from keeps the client it uses.
  auto fetcher = std::make_shared<RemoteTextFetcher>(http);
  SiteServices services{
      [fetcher](std::string_view address) { return fetcher->FetchRemoteText(address); },
      [](std::string_view address) { OpenInSystemBrowser(address); },
  };

  // The window is the session's front end, and its buttons report to the session.
  std::optional<SiteSession> session;
  MainWindowHooks hooks;
  hooks.clicked = [&session](ControlId button) {
    // No exception may cross back into Windows; an action that threw has simply done nothing.
    try {
      if (session) session->Clicked(button);
    } catch (const std::exception&) {
    }
  };
  MainWindow window(BrowserSettingsFor(sites), std::move(hooks));
  session.emplace(sites, services, window);
  return session->Run();
}

}  // namespace tavrel::win32
