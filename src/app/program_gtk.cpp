#include "app/program_gtk.h"

#include <gtk/gtk.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "actions/open_in_system_browser.h"
#include "app/main_window_gtk.h"
#include "base/diagnostics.h"
#include "window/pending_events.h"
#include "engine/software_gl_gtk.h"

namespace tavrel {
namespace {

constexpr int kStartupFailure = 255;  // the -1 of the Windows program, as a process status
// "加载启动窗口失败。" — loading the start-up window failed.
constexpr char kStartupFailureMessage[] =
    "\xe5\x8a\xa0\xe8\xbd\xbd\xe5\x90\xaf\xe5\x8a\xa8\xe7\xaa\x97\xe5\x8f\xa3\xe5\xa4\xb1\xe8\xb4\xa5\xe3\x80\x82";

void ReportStartupFailure(const std::string& reason) {
  WriteOperatorLine("the start-up window could not be loaded: " + reason);
}

void ShowStartupFailureBox() {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                          kStartupFailureMessage);
  gtk_window_set_title(GTK_WINDOW(box), "Tavrel");
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace

void HandlePendingEventsOnce() {
  for (int i = 0; i < kMostPendingEventsAtOnce && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

namespace {

SiteServices ServicesFor(const ProgramOptions& options) {
  // Shared with the reading threads: a read walked away from keeps the client it uses.
  auto fetcher = std::make_shared<RemoteTextFetcher>(options.http);
  SiteServices services;
  services.fetch_remote_text = [fetcher](std::string_view address) { return fetcher->FetchRemoteText(address); };
  if (options.open_in_system_browser) {
    services.open_in_system_browser = options.open_in_system_browser;
  } else {
    services.open_in_system_browser = [](std::string_view address) { OpenInSystemBrowser(address); };
  }
  return services;
}

}  // namespace

ProgramSession::ProgramSession(SiteAddresses sites, ProgramOptions options)
    : sites_(sites), session_(std::move(sites), ServicesFor(options), *this) {}

ProgramSession::~ProgramSession() { window_.reset(); }

bool ProgramSession::Start(std::string* error) { return session_.Start(error); }

bool ProgramSession::Build(std::string* error) {
  HandlePendingEventsOnce();
  window_ = MainWindowGtk::Build(
      sites_,
      [this](ControlId button) {
        // No exception may cross back into GTK; an action that threw has simply done nothing.
        try {
          session_.Clicked(button);
        } catch (const std::exception&) {
        }
      },
      error);
  if (!window_) return false;
  HandlePendingEventsOnce();
  return true;
}

WindowOperations& ProgramSession::Window() { return *window_; }

bool ProgramSession::PumpWhileReading(const std::function<bool()>& ended) {
  return window_ && window_->PumpWhileReading(ended);
}

std::function<void()> ProgramSession::WakeUpCall() {
  // The default main context lives as long as the process, so a late wake-up is harmless.
  return [] { g_main_context_wakeup(nullptr); };
}

void ProgramSession::Show() {
  if (window_) window_->Show();
}

void ProgramSession::ReleaseHeldInput() {
  if (window_) window_->ReleaseHeldInput();
}

int ProgramSession::RunUntilClosed() {
  if (!window_ || window_->closed()) return 0;
  bool loop_running = true;
  window_->SetClosedHandler([&loop_running] {
    if (loop_running) gtk_main_quit();
  });
  gtk_main();
  loop_running = false;
  window_->SetClosedHandler(nullptr);
  return 0;
}

int ProgramSession::ShowStartupFailure() {
  ShowStartupFailureBox();
  return kStartupFailure;
}

int RunProgram(const SiteAddresses& sites, const ProgramOptions& options) {
  try {
    // Without a GPU nothing is accelerated: the engine composites in shared memory. It still
    // brings GL up once to find that out, on the main thread, before the window can show; it
    // finds the driver already loaded by a worker that ran while the window was built.
    std::optional<SoftwareGlDriverPreload> software_gl;
    const bool toolkit_ready = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!HasGpuRenderNode()) {
      if (toolkit_ready) {
        // The worker holds the dynamic loader while it loads the driver. GTK's settings load
        // GIO's settings module first thing; loading that before the worker starts lets the
        // theme be parsed meanwhile instead of waiting.
        g_object_unref(g_settings_backend_get_default());
        software_gl.emplace();
      }
    }
    if (!toolkit_ready) {
      ReportStartupFailure("cannot open the display");
      return kStartupFailure;
    }
    ProgramSession session(sites, options);
    return session.Run();
  } catch (const std::exception& failure) {
    ReportStartupFailure(failure.what());
    return kStartupFailure;
  }
}

}  // namespace tavrel
