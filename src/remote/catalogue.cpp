#include "remote/catalogue.h"

namespace tavrel {
namespace {

// path                   role                            target
const ConfigFile kCatalogue[] = {
    {"/eyy/biaoti.txt",   ConfigFileRole::WindowTitle,   ""},
    {"/eyy/11.txt",       ConfigFileRole::ButtonCaption, "按钮1"},
    {"/eyy/22.txt",       ConfigFileRole::ButtonCaption, "按钮2"},
    {"/eyy/33.txt",       ConfigFileRole::ButtonCaption, "按钮3"},
    {"/eyy/44.txt",       ConfigFileRole::ButtonCaption, "按钮4"},
    {"/eyy/55.txt",       ConfigFileRole::ButtonCaption, "按钮5"},
    {"/eyy/gonggao.txt",  ConfigFileRole::Notice,        "标签3"},
    {"/eyy/wangzhi1.txt", ConfigFileRole::PageAddress,   "按钮1"},
    {"/eyy/wangzhi2.txt", ConfigFileRole::PageAddress,   "按钮2"},
    {"/eyy/wangzhi3.txt", ConfigFileRole::PageAddress,   "按钮3"},
    {"/eyy/wangzhi4.txt", ConfigFileRole::PageAddress,   "按钮4"},
    {"/eyy/wangzhi5.txt", ConfigFileRole::PageAddress,   "按钮5"},
    {"/wangzhi.txt",      ConfigFileRole::ExternalPage,  "按钮6"},
};

}  // namespace

std::span<const ConfigFile> ConfigFileCatalogue() { return kCatalogue; }

const ConfigFile* FindConfigFile(std::string_view path) {
  for (const ConfigFile& file : kCatalogue) {
    if (path == file.path) return &file;
  }
  return nullptr;
}

std::string ConfigFileAddress(const SiteAddresses& sites, std::string_view path) {
  std::string address = sites.SiteBase;
  address += path;
  return address;
}

std::string SecondSitePageAddress(const SiteAddresses& sites) {
  return sites.SecondSiteBase + "/mima.html";
}

}  // namespace tavrel
