/*
 * Keeps a set of holders and turns its changes between empty and not empty into Inhibit and
 * UnInhibit calls on the session bus. Holds, releases and the bus's replies lead to Update, which
 * compares the holders with what has been reached so far and sends only what is missing. A film
 * that ends while a call is under way is thus dealt with when the reply arrives. No lock guards
 * this state, so calls belong on the thread whose main loop delivers the replies.
 */
#include "engine/films/screen_saver_inhibitor_gtk.h"

#include <gio/gio.h>

#include <optional>
#include <set>
#include <string>

#include "base/diagnostics.h"
#include "gtk/callback_guard_gtk.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/gobject_ref_gtk.h"

namespace tavrel {
namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kObjectPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";
constexpr char kApplicationName[] = "tavrel";
constexpr char kReason[] = "\xe6\xad\xa3\xe5\x9c\xa8\xe6\x92\xad\xe6\x94\xbe\xe5\xbd\xb1\xe7\x89\x87";  // 正在播放影片

class ScreenSaverInhibitor {
 public:
  // Lives as long as the process: replies of the bus may arrive at any time.
  static ScreenSaverInhibitor& Get() {
    static ScreenSaverInhibitor* instance = new ScreenSaverInhibitor();
    return *instance;
  }

  void Hold(const void* holder) {
    // Only a new address goes on to Update; a repeated hold changes nothing and does not ask again
    // after a refusal.
    if (!holders_.insert(holder).second) return;
    Update();
  }

  void Release(const void* holder) {
    if (holders_.erase(holder) == 0) return;
    Update();
  }

  void End() {
    holders_.clear();
    Update();
    // Update only queues the withdrawal, so the flush has to follow it; it blocks until the queue
    // is written. The connection is null when no film ever asked for it.
    if (bus_) g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  }

 private:
  // Moves from NotAsked to Connecting at the first hold, then to Ready or Missing, and stays
  // there.
  enum class BusState { NotAsked, Connecting, Ready, Missing };

  void Update() {
    if (holders_.empty()) refused_ = false;  // the next film asks again
    switch (bus_state_) {
      case BusState::NotAsked:
        if (holders_.empty()) return;
        bus_state_ = BusState::Connecting;
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnBus, this);
        return;
      case BusState::Connecting:
      // A hold made while connecting is not lost: OnBus runs Update again once the connection is
      // there.
      case BusState::Missing:
        return;
      case BusState::Ready:
        break;
    }
    // A second Inhibit would bring a second cookie and overwrite the first, which could then never
    // be withdrawn. Example: A holds and the call goes out; B holds and nothing is sent; cookie 7
    // arrives; A leaves, B leaves, and only then UnInhibit(7) goes out.
    if (!holders_.empty() && !cookie_ && !inhibit_in_flight_ && !refused_) {
      inhibit_in_flight_ = true;
      // The expected reply type makes any other reply an error, so OnInhibited can unpack a "(u)"
      // without checking.
      g_dbus_connection_call(bus_.get(), kService, kObjectPath, kInterface, "Inhibit",
                             g_variant_new("(ss)", kApplicationName, kReason), G_VARIANT_TYPE("(u)"),
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnInhibited, this);
    } else if (holders_.empty() && cookie_) {
      const guint32 cookie = *cookie_;
      // Forgotten before the call, so a further Update cannot withdraw it twice and a new hold can
      // ask at once.
      cookie_.reset();
      // No reply is awaited: there is nothing to do about a failed withdrawal.
      g_dbus_connection_call(bus_.get(), kService, kObjectPath, kInterface, "UnInhibit", g_variant_new("(u)", cookie),
                             nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    }
  }

  static void OnBus(GObject*, GAsyncResult* result, gpointer data) {
    GuardCallback("the session bus's answer", [&] {
      auto* self = static_cast<ScreenSaverInhibitor*>(data);
      GError* error = nullptr;
      GDBusConnection* bus = g_bus_get_finish(result, &error);
      if (bus == nullptr) {
        self->bus_state_ = BusState::Missing;  // a session bus does not appear later
        self->ReportOnce("no session bus", error);
        g_clear_error(&error);
        return;
      }
      self->bus_ = GObjectRef<GDBusConnection>::Adopt(bus);
      self->bus_state_ = BusState::Ready;
      self->Update();
    });
  }

  static void OnInhibited(GObject* source, GAsyncResult* result, gpointer data) {
    GuardCallback("the screen saver's answer", [&] {
      auto* self = static_cast<ScreenSaverInhibitor*>(data);
      self->inhibit_in_flight_ = false;
      GError* error = nullptr;
      GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
      if (reply == nullptr) {
        // Most often no desktop offers the service. Asking again for the same film would only
        // fail again; the next film asks anew.
        self->refused_ = true;
        self->ReportOnce("the desktop's screen saver did not take the request", error);
        g_clear_error(&error);
        // If the last holder left meanwhile, this clears the refusal again; otherwise the refusal
        // stops a new call.
        self->Update();
        return;
      }
      guint32 cookie = 0;
      const GVariantOwned answer(reply);
      g_variant_get(answer.get(), "(u)", &cookie);
      self->cookie_ = cookie;
      self->Update();  // withdraws it at once when the film ended meanwhile
    });
  }

  void ReportOnce(const char* what, const GError* error) {
    if (reported_) return;
    reported_ = true;
    if (!DiagnosticsEnabled()) return;
    WriteDiagnosticLine(std::string("the screen may blank while a film plays: ") + what + " (" +
                        (error != nullptr ? error->message : "no reason given") + ")");
  }

  // Addresses serve as keys only and are never followed.
  std::set<const void*> holders_;
  BusState bus_state_ = BusState::NotAsked;
  GObjectRef<GDBusConnection> bus_;
  bool inhibit_in_flight_ = false;
  bool refused_ = false;
  bool reported_ = false;
  // Set from the reply to Inhibit until UnInhibit is sent; optional, so that a cookie of 0 counts
  // too.
  std::optional<guint32> cookie_;
};

}  // namespace

void HoldScreenAwake(const void* holder) { ScreenSaverInhibitor::Get().Hold(holder); }

void ReleaseScreenAwake(const void* holder) { ScreenSaverInhibitor::Get().Release(holder); }

void EndScreenSaverInhibition() { ScreenSaverInhibitor::Get().End(); }

}  // namespace tavrel
