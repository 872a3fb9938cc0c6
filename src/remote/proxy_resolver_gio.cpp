#include "remote/proxy_resolver_gio.h"

#include <gio/gio.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string_view>

#include "base/owned.h"

namespace tavrel {
namespace {

using Clock = std::chrono::steady_clock;
using StringList = Owned<gchar*, g_strfreev>;
using MainContextOwned = Owned<GMainContext, g_main_context_unref>;
using CancellableOwned = Owned<GCancellable, g_object_unref>;
using SourceOwned = Owned<GSource, g_source_unref>;

// The proxy kinds libcurl speaks, as the resolver names them. GIO's "socks" means SOCKS 5 with
// the host name resolved by the proxy first (then older versions), which is curl's socks5h.
struct SchemeName {
  std::string_view resolver;
  std::string_view curl;
};
// clang-format off
constexpr SchemeName kProxySchemes[] = {
    {"http", "http"},       {"https", "https"},     {"socks", "socks5h"},  {"socks5", "socks5h"},
    {"socks4a", "socks4a"}, {"socks4", "socks4"},
};
// clang-format on

// One lookup's answer. The lookup keeps it until its callback has run, so a resolver that
// answers after the wait has been given up still writes into something alive.
struct Lookup {
  bool answered = false;
  StringList proxies;
};

void OnLookedUp(GObject* resolver, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Lookup>> held(static_cast<std::shared_ptr<Lookup>*>(data));
  Lookup& lookup = **held;
  lookup.proxies.reset(g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, nullptr));
  lookup.answered = true;
}

gboolean WakeUp(gpointer) { return G_SOURCE_REMOVE; }

// Runs `context` until the lookup has answered or `deadline` has passed.
void WaitForAnswer(GMainContext* context, const Lookup& lookup, Clock::time_point deadline) {
  while (!lookup.answered) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const SourceOwned timer(g_timeout_source_new(static_cast<guint>(std::min<long long>(left, INT_MAX))));
    g_source_set_callback(timer.get(), WakeUp, nullptr, nullptr);
    g_source_attach(timer.get(), context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(timer.get());
  }
}

ProxyRoute RouteOf(const gchar* const* proxies) {
  // In the order of preference; the first one this client can use is the one, as the engine
  // takes the first one it can connect through.
  for (const gchar* const* entry = proxies; *entry != nullptr; ++entry) {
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

}  // namespace

ProxyRoute ResolveSystemProxy(const std::string& url, Clock::time_point deadline) {
  // The default resolver belongs to GIO and lives as long as the process; it is not ours to free.
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (resolver == nullptr) return {ProxyRoute::Kind::Direct, {}};
  // The lookup answers in a context of its own, so waiting for it neither runs the thread's
  // other sources (the window's, on the UI thread) nor is held up by them.
  const MainContextOwned context(g_main_context_new());
  const CancellableOwned cancellable(g_cancellable_new());
  auto lookup = std::make_shared<Lookup>();
  g_main_context_push_thread_default(context.get());
  g_proxy_resolver_lookup_async(resolver, url.c_str(), cancellable.get(), OnLookedUp,
                                new std::shared_ptr<Lookup>(lookup));
  WaitForAnswer(context.get(), *lookup, deadline);
  const bool given_up = !lookup->answered;
  if (given_up) {
    // GIO's resolvers answer a cancellation at once, through this context. One that does not
    // keeps its share of the lookup; it is never run again.
    g_cancellable_cancel(cancellable.get());
    while (!lookup->answered && g_main_context_iteration(context.get(), FALSE)) {
    }
  }
  g_main_context_pop_thread_default(context.get());
  if (given_up) return {ProxyRoute::Kind::TimedOut, {}};
  if (!lookup->proxies) return {ProxyRoute::Kind::Unresolved, {}};
  return RouteOf(lookup->proxies.get());
}

}  // namespace tavrel
