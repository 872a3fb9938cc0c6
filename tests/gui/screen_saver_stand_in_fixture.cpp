#include "screen_saver_stand_in_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gui_environment.h"

namespace tavrel::guitest {
namespace {

constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' name='application_name' direction='in'/>"
    "<arg type='s' name='reason_for_inhibit' direction='in'/><arg type='u' name='cookie' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' name='cookie' direction='in'/></method>"
    "</interface></node>";

}  // namespace

ScreenSaverStandIn::ScreenSaverStandIn() { Start(); }

void ScreenSaverStandIn::Start() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "no private session bus";
  GError* error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(connection_, nullptr) << (error != nullptr ? error->message : "");
  introspection_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {OnMethodCall, nullptr, nullptr, {}};
  registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/ScreenSaver",
                                                    introspection_->interfaces[0], &vtable, this, nullptr, &error);
  ASSERT_NE(registration_, 0U) << (error != nullptr ? error->message : "");
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.ScreenSaver", 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  ASSERT_NE(reply, nullptr) << (error != nullptr ? error->message : "");
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  owns_name_ = result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
  ASSERT_TRUE(owns_name_) << "another service owns org.freedesktop.ScreenSaver";
}

ScreenSaverStandIn::~ScreenSaverStandIn() {
  if (connection_ != nullptr) {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (introspection_ != nullptr) g_dbus_node_info_unref(introspection_);
}

std::string ScreenSaverStandIn::Transcript() const {
  std::string text;
  for (const std::string& call : calls_) text += (text.empty() ? "" : " | ") + call;
  return text.empty() ? "(nothing)" : text;
}

bool ScreenSaverStandIn::WaitForCalls(std::size_t count, std::chrono::milliseconds deadline) const {
  return PumpUntil([&] { return calls_.size() >= count; }, deadline);
}

void ScreenSaverStandIn::OnMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                      const gchar* method_name, GVariant* parameters, GDBusMethodInvocation* invocation,
                                      gpointer data) {
  auto* self = static_cast<ScreenSaverStandIn*>(data);
  const std::string caller = sender != nullptr ? sender : "";
  if (g_strcmp0(method_name, "Inhibit") == 0) {
    const gchar* application = nullptr;
    const gchar* reason = nullptr;
    g_variant_get(parameters, "(&s&s)", &application, &reason);
    const std::uint32_t cookie = self->next_cookie_++;
    self->held_.push_back({cookie, caller});
    self->calls_.push_back("Inhibit(\"" + std::string(application) + "\", \"" + reason + "\") -> " +
                           std::to_string(cookie));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    return;
  }
  guint32 cookie = 0;
  g_variant_get(parameters, "(u)", &cookie);
  auto held = std::find_if(self->held_.begin(), self->held_.end(), [&](const auto& h) { return h.first == cookie; });
  std::string remark;
  if (held == self->held_.end()) {
    remark = " of an unknown cookie";
  } else {
    if (held->second != caller) remark = " from another connection than the one that asked";
    self->held_.erase(held);
  }
  self->calls_.push_back("UnInhibit(" + std::to_string(cookie) + ")" + remark);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace tavrel::guitest
