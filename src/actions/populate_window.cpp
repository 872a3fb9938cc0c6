#include "actions/populate_window.h"

namespace tavrel {
namespace {

bool IsPopulationRole(ConfigFileRole role) {
  return role == ConfigFileRole::WindowTitle || role == ConfigFileRole::ButtonCaption || role == ConfigFileRole::Notice;
}

std::vector<const ConfigFile*> BuildSteps() {
  std::vector<const ConfigFile*> steps;
  for (const ConfigFile& file : ConfigFileCatalogue()) {
    if (IsPopulationRole(file.role)) steps.push_back(&file);
  }
  return steps;
}

}  // namespace

std::span<const ConfigFile* const> PopulationSteps() {
  static const std::vector<const ConfigFile*> steps = BuildSteps();
  return steps;
}

std::vector<std::string> PopulationAddresses(const SiteAddresses& sites) {
  std::vector<std::string> addresses;
  for (const ConfigFile* step : PopulationSteps()) addresses.push_back(ConfigFileAddress(sites, step->path));
  return addresses;
}

void ApplyPopulationText(const ConfigFile& step, std::string_view text, WindowOperations& window) {
  switch (step.role) {
    case ConfigFileRole::WindowTitle:
      window.SetWindowTitle(text);
      break;
    case ConfigFileRole::ButtonCaption:
      if (step.target) window.SetButtonCaption(*step.target, text);
      break;
    case ConfigFileRole::Notice:
      if (step.target) window.SetLabelText(*step.target, text);
      break;
    default:
      break;
  }
}

}  // namespace tavrel
