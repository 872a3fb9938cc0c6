#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "remote/site_addresses.h"
#include "window/control_id.h"

namespace tavrel {

// What the site's operators put into one configuration file.
enum class ConfigFileRole {
  WindowTitle,    // read at start-up
  ButtonCaption,  // read at start-up
  Notice,         // read at start-up
  PageAddress,    // read at each click, shown in the embedded browser
  ExternalPage,   // read at each click, opened in the user's default browser
};

struct ConfigFile {
  const char* path;  // on the host of SiteBase, lower case as the site serves it
  ConfigFileRole role;
  std::optional<ControlId> target;  // the control it steers; none for the window itself
};

// The thirteen configuration files, in the order the start-up reads the first seven.
std::span<const ConfigFile> ConfigFileCatalogue();

// The file of a given path, or nullptr when the catalogue has no such path.
const ConfigFile* FindConfigFile(std::string_view path);

// The file that a button reads at each click to learn its address (PageAddress or
// ExternalPage), or nullptr for a button whose address is fixed.
const ConfigFile* AddressFileOf(ControlId button);

// A configuration file's address: SiteBase immediately followed by the path.
std::string ConfigFileAddress(const SiteAddresses& sites, std::string_view path);

// The embedded browser's home page, requested as the window is built: the site itself.
std::string HomePageAddress(const SiteAddresses& sites);

// The men's-zone page that 按钮8 shows: SecondSiteBase followed by "/mima.html".
std::string SecondSitePageAddress(const SiteAddresses& sites);

}  // namespace tavrel
