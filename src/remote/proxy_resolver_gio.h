#pragma once

// Where the system's proxy settings send a request, asked of the same resolver the embedded
// browser asks: GIO's default proxy resolver, which follows the desktop's settings (GNOME's
// manual or automatic proxy, a PAC address included) and otherwise the environment variables
// (http_proxy, https_proxy, no_proxy), host exceptions included. So the reads and the pages
// reach the site the same way, and a network that only lets a proxy out serves both.

#include <chrono>
#include <string>

namespace tavrel {

struct ProxyRoute {
  enum class Kind {
    Direct,      // no proxy for this address
    Proxy,       // through `proxy`
    Unresolved,  // the resolver failed or named no proxy this client can use
    TimedOut,    // the resolver had not answered by the deadline
  };
  Kind kind = Kind::Direct;
  // For Kind::Proxy: a proxy URL as libcurl takes it ("http://user:password@host:port",
  // "socks5h://host:port"), credentials percent-encoded as the resolver gave them.
  std::string proxy;
};

// Asks the resolver about `url` (an absolute http or https address) and waits for its answer
// until `deadline` at the latest: an automatic proxy fetches its PAC file from a server that
// may never answer, and the resolver itself would wait for it far longer than a read may
// take. Safe on any thread; the wait runs no other work of the thread's.
ProxyRoute ResolveSystemProxy(const std::string& url, std::chrono::steady_clock::time_point deadline);

}  // namespace tavrel
