#pragma once
// The application icon's ids: `default` (the bundled icon) and eight drawn designs, each a
// motif and a colourway joined by a hyphen.
#include <array>
#include <string_view>

namespace plumdial::app_icon {

inline constexpr std::string_view default_icon_id = "default";

// In the order the chooser lists them.
inline constexpr std::array<std::string_view, 8> design_ids = {
    "flight-light", "flight-dark", "sunrise-light", "sunrise-dark",
    "bird-light",   "bird-dark",   "today-light",   "today-dark",
};

// Exactly one of the nine ids (case matters).
bool is_icon_id(std::string_view id);

// The id a stored value stands for: a design id as it is, the retired `monogram-*` ids as the
// bird of the same colourway, anything else `default`. The answer is a NUL-terminated string
// with static storage, so it can cross a C boundary without an owner.
const char *effective_icon_id(std::string_view stored);

enum class Colourway { light, dark };
enum class Motif { flight, sunrise, bird, today };

// An id ending in `-dark` is dark; every other id is light.
Colourway colourway_of(std::string_view id);

// Picked by the id's prefix; anything that is not flight, sunrise or bird draws the today motif.
Motif motif_of(std::string_view id);

} // namespace plumdial::app_icon
