/*
 * Looks ids up in the fixed design table by exact, case-sensitive match, while colourway and motif
 * are read from the suffix and prefix alone, without checking that the id is known.
 */
#include "icon_ids.hpp"

#include <algorithm>

namespace plumdial::app_icon {

bool is_icon_id(std::string_view id) {
  return id == default_icon_id || std::ranges::find(design_ids, id) != design_ids.end();
}

const char *effective_icon_id(std::string_view stored) {
  // The literals behind design_ids and default_icon_id are NUL-terminated, so data() is a C string.
  if (auto it = std::ranges::find(design_ids, stored); it != design_ids.end()) return it->data();
  // Reached only after the table lookup failed, so "monogram-Dark" matches neither line and ends
  // as the default.
  if (stored == "monogram-light") return "bird-light";
  if (stored == "monogram-dark") return "bird-dark";
  return default_icon_id.data();
}

Colourway colourway_of(std::string_view id) { return id.ends_with("-dark") ? Colourway::dark : Colourway::light; }

Motif motif_of(std::string_view id) {
  if (id.starts_with("flight-")) return Motif::flight;
  if (id.starts_with("sunrise-")) return Motif::sunrise;
  if (id.starts_with("bird-")) return Motif::bird;
  return Motif::today;
}

} // namespace plumdial::app_icon
