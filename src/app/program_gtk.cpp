#include "app/program_gtk.h"

#include <gtk/gtk.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "actions/open_in_system_browser.h"
#include "base/diagnostics.h"
#include "engine/core/software_gl_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "main_window/main_window_gtk.h"

namespace tavrel {
namespace {

void ReportStartupFailure(const std::string& reason) {
  WriteOperatorLine("the start-up window could not be loaded: " + reason);
}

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

ProgramSession::ProgramSession(const SiteAddresses& sites, const ProgramOptions& options)
    // A click arrives inside a button's or a key's signal handler, whose guard stops what an
    // action throws: that action has simply done nothing.
    : window_(std::make_unique<MainWindowGtk>(sites, [this](ControlId button) { session_.Clicked(button); })),
      front_end_(*window_),
      session_(sites, ServicesFor(options), front_end_) {}

// The window goes first: its teardown may still report to the session.
ProgramSession::~ProgramSession() { window_.reset(); }

MainWindowGtk* ProgramSession::window() const { return window_->built() ? window_.get() : nullptr; }

int RunProgram(const SiteAddresses& sites, const ProgramOptions& options) {
  try {
    // Without a GPU pages are not composited (only those with a film, later). The engine still
    // brings GL up once to find that out, on the main thread, before the window can show; it
    // finds the driver already loaded by a worker that ran while the window was built.
    std::optional<SoftwareGlDriverPreload> software_gl;
    const bool toolkit_ready = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!HasGpuRenderNode()) {
      if (toolkit_ready) {
        // The worker holds the dynamic loader while it loads the driver. GTK's settings load
        // GIO's settings module first thing; loading that before the worker starts lets the
        // theme be parsed meanwhile instead of waiting. It must also be loaded before the
        // session's reading thread starts: that thread's first read has GIO make the default
        // proxy resolver, whose GNOME module asks for the settings backend while GIO holds the
        // lock it makes default objects under, and the two threads deadlock when this one is
        // making the backend at that moment.
        GObjectRef<GSettingsBackend>::Adopt(g_settings_backend_get_default()).reset();
        software_gl.emplace();
      }
    }
    if (!toolkit_ready) {
      ReportStartupFailure("cannot open the display");
      return kStartupFailureStatus;
    }
    ProgramSession session(sites, options);
    return session.Run();
  } catch (const std::exception& failure) {
    ReportStartupFailure(failure.what());
    return kStartupFailureStatus;
  }
}

}  // namespace tavrel
