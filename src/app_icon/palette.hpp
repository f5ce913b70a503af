#pragma once
// The colours of the drawn designs, one column per colourway. All sRGB, fully opaque.
#include <cstdint>

#include "icon_ids.hpp"

namespace plumdial::app_icon {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

// 0xRRGGBB, so the values read like the hex colours designers hand over.
constexpr Rgb rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex)};
}

struct Palette {
  Rgb background; // the tile
  Rgb border;
  Rgb accent; // main strokes and fills
  Rgb secondary;
  Rgb flight_disc;
  Rgb sun;
  Rgb beak;
  Rgb feather_line;
  Rgb today_card;
  Rgb today_month_text;
};

const Palette &palette_for(Colourway colourway);

} // namespace plumdial::app_icon
