#include "app/program_win32.h"

#include <windows.h>

#include "actions/button_actions.h"
#include "actions/open_in_system_browser.h"
#include "actions/populate_window.h"
#include "app/main_window_win32.h"
#include "app/ole_scope_win32.h"
#include "remote/remote_text.h"

namespace tavrel::win32 {
namespace {

// "启动窗口载入失败。" and "Tavrel影视软件" in GBK, the code page of every text of the program.
constexpr char kStartupFailedText[] = "\xc6\xf4\xb6\xaf\xb4\xb0\xbf\xda\xd4\xd8\xc8\xeb\xca\xa7\xb0\xdc\xa1\xa3";
constexpr char kStartupFailedCaption[] = "Tavrel\xd3\xb0\xca\xd3\xc8\xed\xbc\xfe";

int StartupFailed() {
  MessageBoxA(nullptr, kStartupFailedText, kStartupFailedCaption, MB_OK | MB_ICONERROR);
  return -1;
}

}  // namespace

int RunTavrelProgram(const SiteAddresses& sites) {
  OleScope ole;
  if (!ole.initialised()) return StartupFailed();

  // Declared before the window so that the shared HTTP client is closed after it.
  RemoteTextFetcher fetcher;
  SiteServices services{
      [&fetcher](std::string_view address) { return fetcher.FetchRemoteText(address); },
      [](std::string_view address) { OpenInSystemBrowser(address); },
  };

  BrowserBoxSettings browser;
  browser.FontSize = 2;
  browser.Offline = false;
  browser.Silent = false;
  browser.url = sites.SiteBase;

  MainWindow* window_for_actions = nullptr;
  MainWindowHooks hooks;
  hooks.created = [&sites, &services](WindowOperations& window) { PopulateWindowFromSite(window, sites, services); };
  hooks.clicked = [&sites, &services, &window_for_actions](std::string_view button) {
    if (window_for_actions != nullptr) RunButtonAction(button, *window_for_actions, sites, services);
  };

  MainWindow window(std::move(browser), std::move(hooks));
  window_for_actions = &window;
  if (!window.Build()) return StartupFailed();
  if (!window.Exists()) return 0;  // closed while it was being populated
  return RunMessageLoop(window);
}

}  // namespace tavrel::win32
