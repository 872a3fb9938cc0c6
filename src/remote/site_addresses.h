#pragma once

#include <string>

namespace tavrel {

// The three addresses a build is made for. Everything below the program entry takes them as a
// value, so tests can aim the program at a server of their own without another build.
struct SiteAddresses {
  std::string SiteBase;        // scheme and host of the site; also the browser's home page
  std::string SecondSiteBase;  // a second host of the same site, serving "/mima.html"
  std::string ForumPageUrl;    // the forum's root page, ending in "/"
};

// The addresses this binary was configured with (TAVREL_* cache variables).
SiteAddresses BuiltInSiteAddresses();

}  // namespace tavrel
