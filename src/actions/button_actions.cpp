#include "actions/button_actions.h"

#include <string>

#include "actions/web_address.h"
#include "remote/catalogue.h"

namespace tavrel {
namespace {

enum class Source { SiteFile, SecondSitePage, ForumPage };
enum class Destination { EmbeddedBrowser, SystemBrowser };

struct ButtonAction {
  const char* button;
  Source source;
  const char* path;  // for SiteFile: the file on SiteBase
  Destination destination;
};

// button   address from                 site file             opened in
const ButtonAction kActions[] = {
    {"按钮1", Source::SiteFile,       "/eyy/wangzhi1.txt", Destination::EmbeddedBrowser},
    {"按钮2", Source::SiteFile,       "/eyy/wangzhi2.txt", Destination::EmbeddedBrowser},
    {"按钮3", Source::SiteFile,       "/eyy/wangzhi3.txt", Destination::EmbeddedBrowser},
    {"按钮4", Source::SiteFile,       "/eyy/wangzhi4.txt", Destination::EmbeddedBrowser},
    {"按钮5", Source::SiteFile,       "/eyy/wangzhi5.txt", Destination::EmbeddedBrowser},
    {"按钮6", Source::SiteFile,       "/wangzhi.txt",      Destination::SystemBrowser},
    {"按钮7", Source::ForumPage,      "",                  Destination::SystemBrowser},
    {"按钮8", Source::SecondSitePage, "",                  Destination::EmbeddedBrowser},
};

std::string AddressFor(const ButtonAction& action, const SiteAddresses& sites, const SiteServices& services) {
  switch (action.source) {
    case Source::SiteFile: return services.fetch_remote_text(ConfigFileAddress(sites, action.path));
    case Source::SecondSitePage: return SecondSitePageAddress(sites);
    case Source::ForumPage: return sites.ForumPageUrl;
  }
  return {};
}

}  // namespace

void RunButtonAction(std::string_view button, WindowOperations& window, const SiteAddresses& sites,
                     const SiteServices& services) {
  for (const ButtonAction& action : kActions) {
    if (button != action.button) continue;
    const std::string address = AddressFor(action, sites, services);
    if (action.destination == Destination::EmbeddedBrowser) {
      // The empty text still goes (the browser then shows nothing); a text that is not a web
      // address leaves the browser where it is.
      if (!address.empty() && !IsWebAddressForBrowser(address)) return;
      window.SetBrowserUrl(address);
    } else {
      services.open_in_system_browser(address);
    }
    return;
  }
}

}  // namespace tavrel
