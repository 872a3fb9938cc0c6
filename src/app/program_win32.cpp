#include "app/program_win32.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "actions/open_in_system_browser.h"
#include "actions/site_session.h"
#include "app/main_window_win32.h"
#include "base/diagnostics.h"
#include "base/process_end.h"
#include "remote/remote_text.h"
#include "win32/ole_scope_win32.h"

namespace tavrel::win32 {
namespace {

// "启动窗口载入失败。" and "Tavrel影视软件" in GBK, the code page of every text of the program.
constexpr char kStartupFailedText[] = "\xc6\xf4\xb6\xaf\xb4\xb0\xbf\xda\xd4\xd8\xc8\xeb\xca\xa7\xb0\xdc\xa1\xa3";
constexpr char kStartupFailedCaption[] = "Tavrel\xd3\xb0\xca\xd3\xc8\xed\xbc\xfe";

int ShowStartupFailureBox() {
  MessageBoxA(nullptr, kStartupFailedText, kStartupFailedCaption, MB_OK | MB_ICONERROR);
  return -1;
}

// An auto-reset event that the reading thread signals; shared with it, so that a thread
// still reading when the window has gone signals an event that still exists.
class WakeUpEvent {
 public:
  WakeUpEvent() : handle_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~WakeUpEvent() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  WakeUpEvent(const WakeUpEvent&) = delete;
  WakeUpEvent& operator=(const WakeUpEvent&) = delete;
  HANDLE get() const { return handle_; }
  void Signal() const {
    if (handle_ != nullptr) SetEvent(handle_);
  }

 private:
  HANDLE handle_;
};

BrowserBoxSettings BrowserSettingsFor(const SiteAddresses& sites) {
  BrowserBoxSettings browser;
  browser.FontSize = 2;
  browser.Offline = false;
  browser.Silent = false;
  browser.url = sites.SiteBase;
  return browser;
}

// The Windows front end of the site session: it builds, pumps and shows; the session decides.
class Win32FrontEnd final : public SessionFrontEnd {
 public:
  Win32FrontEnd(const SiteAddresses& sites, const SiteServices& services)
      : wake_up_(std::make_shared<WakeUpEvent>()), session_(sites, services, *this) {
    MainWindowHooks hooks;
    hooks.clicked = [this](ControlId button) {
      // No exception may cross back into Windows; an action that threw has simply done nothing.
      try {
        session_.Clicked(button);
      } catch (const std::exception&) {
      }
    };
    window_ = std::make_unique<MainWindow>(BrowserSettingsFor(sites), std::move(hooks));
  }

  SiteSession& session() { return session_; }

  bool Build(std::string* error) override {
    if (wake_up_->get() == nullptr) {
      *error = "no event for the reading thread (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    return window_->Build(error);
  }
  WindowOperations& Window() override { return *window_; }
  bool PumpWhileReading(const std::function<bool()>& ended) override {
    return window_->PumpWhileReading(ended, wake_up_->get());
  }
  std::function<void()> WakeUpCall() override {
    return [event = wake_up_] { event->Signal(); };
  }
  void Show() override { window_->Show(); }
  void ReleaseHeldInput() override { window_->ReleaseHeldInput(); }
  int RunUntilClosed() override { return window_->Exists() ? RunMessageLoop(*window_) : 0; }
  int ShowStartupFailure() override { return ShowStartupFailureBox(); }

 private:
  std::shared_ptr<WakeUpEvent> wake_up_;
  SiteSession session_;
  std::unique_ptr<MainWindow> window_;
};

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

  Win32FrontEnd front_end(sites, services);
  return front_end.session().Run();
}

}  // namespace tavrel::win32
