/*
 * Lists the render nodes in a device directory and, from that list and the variable's current
 * value, decides whether DMABUF should be turned off.
 */
#include "render_choice.hpp"

#include <filesystem>

namespace plumdial {

std::vector<std::string> render_nodes(const std::string &dri_dir) {
  std::vector<std::string> nodes;
  std::error_code ec;
  // With an error_code nothing is thrown here: a missing directory ends the loop at once and gives
  // an empty list.
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD")) nodes.push_back(it->path().string());
  }
  return nodes;
}

bool should_turn_off_dmabuf(const char *current_value, const std::vector<std::string> &nodes) {
  if (current_value && *current_value) return false;
  return nodes.empty();
}

} // namespace plumdial
