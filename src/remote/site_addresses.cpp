#include "remote/site_addresses.h"

#include "tavrel/fixed_addresses.h"

namespace tavrel {

SiteAddresses BuiltInSiteAddresses() {
  return SiteAddresses{fixed::kSiteBase, fixed::kSecondSiteBase, fixed::kForumPageUrl};
}

}  // namespace tavrel
