#include "actions/populate_window.h"

#include "remote/catalogue.h"

namespace tavrel {

void PopulateWindowFromSite(WindowOperations& window, const SiteAddresses& sites, const SiteServices& services) {
  for (const ConfigFile& file : ConfigFileCatalogue()) {
    if (file.role != ConfigFileRole::WindowTitle && file.role != ConfigFileRole::ButtonCaption &&
        file.role != ConfigFileRole::Notice) {
      continue;
    }
    const std::string text = services.fetch_remote_text(ConfigFileAddress(sites, file.path));
    switch (file.role) {
      case ConfigFileRole::WindowTitle: window.SetWindowTitle(text); break;
      case ConfigFileRole::ButtonCaption: window.SetButtonCaption(file.target, text); break;
      case ConfigFileRole::Notice: window.SetLabelText(file.target, text); break;
      default: break;
    }
  }
}

}  // namespace tavrel
