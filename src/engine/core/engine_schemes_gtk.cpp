#include "engine/core/engine_schemes_gtk.h"

#include "gtk/glib_owned_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/instance_state_gtk.h"
#include "gtk/signal_gtk.h"

#include <gio/gio.h>

#include <array>
#include <memory>

namespace tavrel {
namespace {

// The dialog a window is asking with now; the dialog takes itself off as it goes.
constexpr InstanceKey<GtkWidget> kAskingKey{"tavrel-open-elsewhere-dialog"};
constexpr std::size_t kMaxShownBytes = 1000;

constexpr std::array<std::string_view, 6> kEngineSchemes = {"http", "https", "about", "data", "blob", "javascript"};

// Schemes that name something on this computer or a local network share. A web page must not
// be able to open any of them, not even with the user's agreement to a dialog it provoked.
// clang-format off
constexpr std::array<std::string_view, 26> kLocalSchemes = {
    "file",  "resource", "ghelp",   "help",     "man",     "info",   "smb",         "nfs",  "afp",
    "sftp",  "ftp",      "dav",     "davs",     "trash",   "recent", "computer",    "network",
    "admin", "archive",  "burn",    "mtp",      "gphoto2", "afc",    "google-drive", "x-nautilus-desktop",
    "applications"};
// clang-format on

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view scheme) {
  for (std::string_view entry : list) {
    if (entry == scheme) return true;
  }
  return false;
}

// Control characters would break the dialog's lines; the address itself is handed on as it is.
std::string ShownAddress(const std::string& address) {
  std::string shown;
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    shown.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
  }
  if (shown.size() > kMaxShownBytes) {
    std::size_t end = kMaxShownBytes;
    while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80) --end;
    shown = shown.substr(0, end) + "…";
  }
  GCharOwned valid(g_utf8_make_valid(shown.c_str(), static_cast<gssize>(shown.size())));
  return valid.get();
}

struct Question {
  std::string address;
  GObjectRef<GAppInfo> handler;
};

void Answered(GtkDialog* dialog, gint response, Question* question) {
  // Only "打开" hands the address on; closing the dialog or Esc is a no.
  if (response == GTK_RESPONSE_ACCEPT) {
    // The handler gets the address as one argument of its own; no shell is involved.
    GList uris{const_cast<char*>(question->address.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    g_app_info_launch_uris(question->handler.get(), &uris, nullptr, &error);
    g_clear_error(&error);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The question itself goes with the dialog's handlers.
void ForgetQuestion(GtkWidget* dialog, gpointer) {
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  if (parent != nullptr && KeptOn(parent, kAskingKey) == dialog) ForgetOn(parent, kAskingKey);
}

}  // namespace

SchemeKind ClassifyAddress(std::string_view address) {
  const std::string text(address);
  GCharOwned scheme(g_uri_parse_scheme(text.c_str()));
  if (scheme == nullptr) return SchemeKind::Engine;  // the engine decides what it is
  GCharOwned lower(g_ascii_strdown(scheme.get(), -1));
  if (Contains(kEngineSchemes, lower.get())) return SchemeKind::Engine;
  if (Contains(kLocalSchemes, lower.get())) return SchemeKind::Local;
  return SchemeKind::External;
}

void AskToOpenElsewhere(GtkWindow* parent, const std::string& address) {
  if (parent != nullptr && KeptOn(parent, kAskingKey) != nullptr) return;
  GCharOwned scheme(g_uri_parse_scheme(address.c_str()));
  if (scheme == nullptr) return;
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.get());
  if (handler == nullptr) return;  // nothing on this desktop could open it

  auto question = std::make_shared<Question>(address, GObjectRef<GAppInfo>::Adopt(handler));
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_DESTROY_WITH_PARENT | GTK_DIALOG_MODAL),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", "要用其他程序打开这个地址吗？");
  gtk_widget_set_name(dialog, kOpenElsewhereDialogName);
  gtk_window_set_title(GTK_WINDOW(dialog), "打开外部程序");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s\n\n将由“%s”打开。",
                                           ShownAddress(address).c_str(), g_app_info_get_display_name(handler));
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "取消", GTK_RESPONSE_CANCEL, "打开", GTK_RESPONSE_ACCEPT, nullptr);
  // Enter on a dialog the page brought up must not agree to it by accident.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);

  if (parent != nullptr) PointOn(parent, kAskingKey, dialog);
  ConnectForLifeOf(GTK_DIALOG(dialog), gtk_signals::kResponse, Answered, question);
  ConnectForLifeOf(dialog, gtk_signals::kDestroy, ForgetQuestion, nullptr);
  gtk_widget_show(dialog);
}

}  // namespace tavrel
