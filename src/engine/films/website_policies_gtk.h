#pragma once

// Which pages may start a film with its sound on by themselves. The engine lets a page start
// only silent media unless a click inside it asked for playback; in this program navigations
// come from the window's buttons, never from a click in the page, so the site's own film pages
// would stay still. They, and only they, get the engine's permission to play with sound.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "remote/site_addresses.h"

namespace tavrel {

// The hosts of the site's fixed addresses, compared exactly and without regard to case (a
// longer host that merely contains one of them is another site).
class SoundAutoplayHosts {
 public:
  SoundAutoplayHosts() = default;  // no host: every page keeps the engine's default
  explicit SoundAutoplayHosts(const SiteAddresses& sites);

  // Whether the page at `uri` (as the engine gives it: UTF-8, http or https) may start media
  // with sound. Other schemes, and addresses that do not parse, may not.
  bool Allows(std::string_view uri) const;
  bool empty() const { return hosts_.empty(); }
  const std::vector<std::string>& hosts() const { return hosts_; }

 private:
  std::vector<std::string> hosts_;  // lower case
};

// A navigation to a page of the site is accepted with permission to start media with sound;
// true when it was. Any other navigation is left to the engine (false), whose rule then holds
// for that page: the permission goes with the page it was given to, not with the view.
bool UseSiteAutoplayPolicy(WebKitPolicyDecision* decision, std::string_view uri, const SoundAutoplayHosts& hosts);

}  // namespace tavrel
