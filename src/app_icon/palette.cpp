/*
 * Holds one constant colour table per colourway and hands out references to them, which stay valid
 * for the life of the program.
 */
#include "palette.hpp"

namespace plumdial::app_icon {

namespace {

// Designated initialisers must keep the order in which Palette declares its fields. A field left
// out would compile and become black, the default of Rgb.
constexpr Palette light = {
    .background = rgb(0xF4F3E8),
    .border = rgb(0xE2E4D5),
    .accent = rgb(0x314538),
    .secondary = rgb(0x82966D),
    .flight_disc = rgb(0xE6EBDB),
    .sun = rgb(0xE1B984),
    .beak = rgb(0xD4A668),
    .feather_line = rgb(0xF4F3E8),
    .today_card = rgb(0xFFFEF4),
    .today_month_text = rgb(0xFFFEF4),
};

constexpr Palette dark = {
    .background = rgb(0x1C2924),
    .border = rgb(0x3B4D40),
    .accent = rgb(0xF2F1DF),
    .secondary = rgb(0xB9CFA8),
    .flight_disc = rgb(0x26382F),
    .sun = rgb(0xD5B88A),
    .beak = rgb(0xD5B88A),
    .feather_line = rgb(0x23352B),
    .today_card = rgb(0x293D31),
    .today_month_text = rgb(0x23352B),
};

} // namespace

const Palette &palette_for(Colourway colourway) { return colourway == Colourway::dark ? dark : light; }

} // namespace plumdial::app_icon
