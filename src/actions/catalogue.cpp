/*
 * Holds the fixed table of the site's configuration files and answers lookups in it by path or by
 * button, and it also forms the full addresses from the site's bases. The lookups return pointers
 * into the table, which lives as long as the process, so callers may keep them. The order of the
 * rows matters, because start-up applies its files in that order.
 */
#include "actions/catalogue.h"

namespace tavrel {
namespace {

using enum ControlId;

// clang-format off
// path                   role                            target
const ConfigFile kCatalogue[] = {
    {"/eyy/biaoti.txt",   ConfigFileRole::WindowTitle,   std::nullopt},
    {"/eyy/11.txt",       ConfigFileRole::ButtonCaption, Button1},
    {"/eyy/22.txt",       ConfigFileRole::ButtonCaption, Button2},
    {"/eyy/33.txt",       ConfigFileRole::ButtonCaption, Button3},
    {"/eyy/44.txt",       ConfigFileRole::ButtonCaption, Button4},
    {"/eyy/55.txt",       ConfigFileRole::ButtonCaption, Button5},
    {"/eyy/gonggao.txt",  ConfigFileRole::Notice,        Label3},
    {"/eyy/wangzhi1.txt", ConfigFileRole::PageAddress,   Button1},
    {"/eyy/wangzhi2.txt", ConfigFileRole::PageAddress,   Button2},
    {"/eyy/wangzhi3.txt", ConfigFileRole::PageAddress,   Button3},
    {"/eyy/wangzhi4.txt", ConfigFileRole::PageAddress,   Button4},
    {"/eyy/wangzhi5.txt", ConfigFileRole::PageAddress,   Button5},
    {"/wangzhi.txt",      ConfigFileRole::ExternalPage,  Button6},
};
// clang-format on

}  // namespace

std::span<const ConfigFile> ConfigFileCatalogue() { return kCatalogue; }

// The match is exact, upper and lower case included.
const ConfigFile* FindConfigFile(std::string_view path) {
  for (const ConfigFile& file : kCatalogue) {
    if (path == file.path) return &file;
  }
  return nullptr;
}

const ConfigFile* AddressFileOf(ControlId button) {
  for (const ConfigFile& file : kCatalogue) {
    // The role has to be tested as well as the target, because Button1 to Button5 each have two
    // rows. For Button1 the target alone would find the caption file "/eyy/11.txt" before
    // "/eyy/wangzhi1.txt".
    const bool read_at_click = file.role == ConfigFileRole::PageAddress || file.role == ConfigFileRole::ExternalPage;
    if (read_at_click && file.target == button) return &file;
  }
  return nullptr;
}

std::string ConfigFileAddress(const SiteAddresses& sites, std::string_view path) {
  // No slash is added between the two: the catalogue's paths bring their own.
  std::string address = sites.SiteBase;
  address += path;
  return address;
}

std::string HomePageAddress(const SiteAddresses& sites) { return sites.SiteBase; }

std::string SecondSitePageAddress(const SiteAddresses& sites) { return sites.SecondSiteBase + "/mima.html"; }

}  // namespace tavrel
