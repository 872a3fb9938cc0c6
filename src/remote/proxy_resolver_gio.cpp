#include "remote/proxy_resolver_gio.h"

#include <gio/gio.h>

#include <string_view>

#include "base/owned.h"

namespace tavrel {
namespace {

using StringList = Owned<gchar*, g_strfreev>;

// The proxy kinds libcurl speaks, as the resolver names them. GIO's "socks" means SOCKS 5 with
// the host name resolved by the proxy first (then older versions), which is curl's socks5h.
struct SchemeName {
  std::string_view resolver;
  std::string_view curl;
};
constexpr SchemeName kProxySchemes[] = {
    {"http", "http"},       {"https", "https"},     {"socks", "socks5h"},  {"socks5", "socks5h"},
    {"socks4a", "socks4a"}, {"socks4", "socks4"},
};

}  // namespace

ProxyRoute ResolveSystemProxy(const std::string& url) {
  // The default resolver belongs to GIO and lives as long as the process; it is not ours to free.
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (resolver == nullptr) return {ProxyRoute::Kind::Direct, {}};
  g_autoptr(GError) error = nullptr;
  const StringList proxies(g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error));
  if (!proxies) return {ProxyRoute::Kind::Unresolved, {}};
  // In the order of preference; the first one this client can use is the one, as the engine
  // takes the first one it can connect through.
  for (gchar** entry = proxies.get(); *entry != nullptr; ++entry) {
    const std::string_view proxy(*entry);
    if (proxy == "direct://") return {ProxyRoute::Kind::Direct, {}};
    const std::size_t scheme_end = proxy.find("://");
    if (scheme_end == std::string_view::npos) continue;
    const std::string_view scheme = proxy.substr(0, scheme_end);
    for (const SchemeName& known : kProxySchemes) {
      if (scheme.size() == known.resolver.size() &&
          g_ascii_strncasecmp(scheme.data(), known.resolver.data(), scheme.size()) == 0) {
        return {ProxyRoute::Kind::Proxy, std::string(known.curl) + std::string(proxy.substr(scheme_end))};
      }
    }
  }
  return {ProxyRoute::Kind::Unresolved, {}};
}

}  // namespace tavrel
