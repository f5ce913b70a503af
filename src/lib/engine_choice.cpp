/*
 * Holds the table of engine variables and picks out those the environment leaves open. The result
 * keeps the table's order.
 */
#include "engine_choice.hpp"

namespace plumdial {

const std::vector<std::pair<std::string, std::string>> &optimising_thresholds() {
  // JavaScriptCore's default is 1000 for each.
  static const std::vector<std::pair<std::string, std::string>> settings{
      {"JSC_thresholdForOptimizeAfterWarmUp", "20000"},
      {"JSC_thresholdForOptimizeAfterLongWarmUp", "20000"},
      {"JSC_thresholdForOptimizeSoon", "20000"},
  };
  return settings;
}

std::vector<std::pair<std::string, std::string>>
engine_settings_to_set(const std::function<const char *(const char *)> &lookup) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto &setting : optimising_thresholds()) {
    const char *current = lookup(setting.first.c_str());
    // Any non-empty text counts as the user's choice, even "0". The pointer is not kept past this
    // check.
    if (!current || !*current) out.push_back(setting);
  }
  return out;
}

} // namespace plumdial
