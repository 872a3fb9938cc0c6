#include "engine/films/website_policies_gtk.h"

#include <glib.h>

#include <algorithm>
#include <optional>

#include "gtk/glib_owned_gtk.h"
#include "gtk/gobject_ref_gtk.h"

namespace tavrel {
namespace {

// The host of an http or https address, in lower case; nothing for other schemes.
std::optional<std::string> HostOf(std::string_view address) {
  // GLib wants a terminated string, which a string_view does not promise.
  const std::string text(address);
  const GUriOwned uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (uri == nullptr) return std::nullopt;
  std::optional<std::string> host;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* name = g_uri_get_host(uri.get());
  if (scheme != nullptr && name != nullptr && name[0] != '\0' &&
      (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0)) {
    host.emplace(GCharOwned(g_ascii_strdown(name, -1)).get());
  }
  return host;
}

}  // namespace

SoundAutoplayHosts::SoundAutoplayHosts(const SiteAddresses& sites) {
  for (const std::string* address : {&sites.SiteBase, &sites.SecondSiteBase, &sites.ForumPageUrl}) {
    std::optional<std::string> host = HostOf(*address);
    // Addresses that share a host give one entry, and one without a usable host gives none, so the
    // list can end up empty.
    if (host && std::find(hosts_.begin(), hosts_.end(), *host) == hosts_.end()) hosts_.push_back(std::move(*host));
  }
}

bool SoundAutoplayHosts::Allows(std::string_view uri) const {
  if (hosts_.empty()) return false;
  const std::optional<std::string> host = HostOf(uri);
  return host && std::find(hosts_.begin(), hosts_.end(), *host) != hosts_.end();
}

bool UseSiteAutoplayPolicy(WebKitPolicyDecision* decision, std::string_view uri, const SoundAutoplayHosts& hosts) {
  // On false the decision is untouched and still the caller's to make; on true it has been made.
  if (!hosts.Allows(uri)) return false;
  // The decision keeps what it needs of the policies; they stay ours to release.
  const auto policies = GObjectRef<WebKitWebsitePolicies>::Adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  webkit_policy_decision_use_with_policies(decision, policies.get());
  return true;
}

}  // namespace tavrel
