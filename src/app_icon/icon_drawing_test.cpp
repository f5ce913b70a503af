/*
 * Checks rendered icons by reading pixels back from the bitmap. pixel_at turns a canvas point into
 * a device pixel and undoes the premultiplied alpha, and the other checks build on it: fixed
 * probes for shapes and colours, ink for the extent of text, and a pixel-by-pixel comparison for
 * changes of date. Positions are in canvas units, so the same numbers work for any bitmap size.
 * Text is tested by bounds and ratios, which leaves room for differences between fonts.
 */
#include "icon_drawing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <utility>
#include <vector>

#include "palette.hpp"

namespace plumdial::app_icon {

std::ostream &operator<<(std::ostream &out, Rgb c) {
  // The casts print channels as numbers; 8-bit values would come out as characters.
  return out << "rgb(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

namespace {

struct Pixel {
  Rgb colour;
  int alpha = 0;
};

// The straight-alpha colour of the device pixel under canvas point (x, y).
Pixel pixel_at(cairo_surface_t *surface, double x, double y) {
  // Pixels per canvas unit: 8 for the 1024-pixel master, 1 for a 128-pixel icon.
  const double scale = cairo_image_surface_get_width(surface) / canvas_size;
  // Truncation picks the pixel that contains the point: (64, 46.5) in the master is column 512,
  // row 372. Both coordinates must be at least 0 and below 128, as nothing here checks the bounds.
  const int px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
  // The stride is in bytes and may include padding after each row, so it can't be replaced by the
  // width times four.
  const unsigned char *row = cairo_image_surface_get_data(surface) + py * cairo_image_surface_get_stride(surface);
  // ARGB32 is one 32-bit word in the machine's own byte order, so shifting finds each channel on
  // any machine where reading single bytes would not.
  const std::uint32_t argb = reinterpret_cast<const std::uint32_t *>(row)[px];
  const int a = static_cast<int>(argb >> 24);
  // Stored channels are already multiplied by alpha, and this divides it out again: 64 at alpha
  // 128 becomes 127. A fully transparent pixel has no colour to recover and reads as black, which
  // also avoids dividing by zero.
  auto straight = [a](std::uint32_t v) { return static_cast<std::uint8_t>(a ? (v & 0xff) * 255 / a : 0); };
  return {{straight(argb >> 16), straight(argb >> 8), straight(argb)}, a};
}

// The limit holds for each channel separately and is inclusive: 48 against 50 passes by default,
// 47 doesn't. This absorbs rounding in the renderer.
bool near(Rgb a, Rgb b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// One point to sample, in canvas units, with the colour expected there in each colourway; `what`
// names it in failure messages.
struct Probe {
  const char *what;
  double x, y;
  Rgb light, dark;
};

// Points well inside one shape each, so antialiasing cannot touch them. The colours are the
// designers' values written out again, so a wrong palette entry fails too.
const std::vector<Probe> base_probes = {
    {"tile", 64, 8, rgb(0xF4F3E8), rgb(0x1C2924)},
    {"left border", 5, 64, rgb(0xE2E4D5), rgb(0x3B4D40)},
    {"bottom border", 64, 123, rgb(0xE2E4D5), rgb(0x3B4D40)},
};

// `motif` is the first half of a design id; the test appends "-light" or "-dark".
struct Design {
  const char *motif;
  std::vector<Probe> probes;
};

// Several points test how a line is drawn, not just that it is there. The lower wave starts at x
// 23 with a stroke 6 wide, so x 21 is covered only by its round cap. The beak's fill ends at x
// 106, so 106.5 needs its outline. The wing edge at (64, 46.5) is the midpoint of the line from
// (31, 59) to (97, 34). The today points avoid the text, so they hold for any date.
const Design designs[] = {
    {"flight",
     {{"disc", 40, 80, rgb(0xE6EBDB), rgb(0x26382F)},
      {"tile outside the disc", 15, 64, rgb(0xF4F3E8), rgb(0x1C2924)},
      {"wing edge", 64, 46.5, rgb(0x314538), rgb(0xF2F1DF)},
      {"round join at the nose", 97, 34, rgb(0x314538), rgb(0xF2F1DF)},
      {"tail", 60, 87, rgb(0x314538), rgb(0xF2F1DF)}}},
    {"sunrise",
     {{"sun", 64, 45, rgb(0xE1B984), rgb(0xD5B88A)},
      {"upper wave over the sun", 64, 81, rgb(0x314538), rgb(0xF2F1DF)},
      {"lower wave's round cap", 21, 98, rgb(0x314538), rgb(0xF2F1DF)},
      {"top ray", 64, 17, rgb(0x82966D), rgb(0xB9CFA8)},
      {"left ray", 28.5, 27.5, rgb(0x82966D), rgb(0xB9CFA8)},
      {"right ray", 99.5, 27.5, rgb(0x82966D), rgb(0xB9CFA8)},
      {"tile beside the sun", 110, 64, rgb(0xF4F3E8), rgb(0x1C2924)}}},
    {"bird",
     {{"body", 80, 60, rgb(0x314538), rgb(0xF2F1DF)},
      {"crest", 68, 20, rgb(0x314538), rgb(0xF2F1DF)},
      {"beak", 97, 53, rgb(0xD4A668), rgb(0xD5B88A)},
      {"beak outline beyond the fill", 106.5, 53, rgb(0xD4A668), rgb(0xD5B88A)},
      {"wing", 45, 72, rgb(0x82966D), rgb(0xB9CFA8)},
      {"feather line", 51, 66, rgb(0xF4F3E8), rgb(0x23352B)},
      {"eye", 80, 42, rgb(0xF4F3E8), rgb(0x1C2924)},
      {"foot", 55, 104, rgb(0x314538), rgb(0xF2F1DF)},
      {"tile", 30, 30, rgb(0xF4F3E8), rgb(0x1C2924)}}},
    {"today",
     {{"header band", 26, 40, rgb(0x82966D), rgb(0xB9CFA8)},
      {"card", 26, 64, rgb(0xFFFEF4), rgb(0x293D31)},
      {"tile outside the card's corner", 23, 23, rgb(0xF4F3E8), rgb(0x1C2924)},
      {"tile outside the card's edge", 15, 64, rgb(0xF4F3E8), rgb(0x1C2924)}}},
};

const LocalDate some_day{2026, 9, 28};

// The points expected to be transparent include (6, 6), which lies inside the tile's bounding
// square. It is about 38 units from the corner's centre at (33, 33), beyond the radius of 29, so a
// tile with square corners would fail.
TEST(AppIconDrawing, EveryDesignHasItsShapesAndColoursInBothColourways) {
  for (const auto &design : designs) {
    for (const char *colourway : {"light", "dark"}) {
      const std::string id = std::string(design.motif) + "-" + colourway;
      // One side must be a std::string, or the comparison would be between pointers.
      const bool dark = colourway == std::string("dark");
      Surface icon = render_icon(id, some_day, master_pixel_size);
      // An assertion and not an expectation, because the pixel reads below would dereference a
      // null surface.
      ASSERT_TRUE(icon);
      ASSERT_EQ(cairo_image_surface_get_width(icon.get()), 1024);
      std::vector<Probe> probes = base_probes;
      probes.insert(probes.end(), design.probes.begin(), design.probes.end());
      for (const auto &probe : probes) {
        Pixel pixel = pixel_at(icon.get(), probe.x, probe.y);
        const Rgb expected = dark ? probe.dark : probe.light;
        // Alpha is checked apart from colour because pixel_at divides it out, so a
        // half-transparent shape could still show the right colour.
        EXPECT_EQ(pixel.alpha, 255) << id << " " << probe.what;
        EXPECT_TRUE(near(pixel.colour, expected))
            << id << " " << probe.what << ": " << pixel.colour << ", expected " << expected;
      }
      // Outside the tile and beyond its rounded corner the icon stays transparent.
      for (auto [x, y] : {std::pair{2.0, 64.0}, {64.0, 126.0}, {6.0, 6.0}, {122.0, 122.0}})
        EXPECT_EQ(pixel_at(icon.get(), x, y).alpha, 0) << id << " at " << x << ", " << y;
    }
  }
}

// At one pixel per unit the same canvas points must find the same shapes, which fails if drawing
// is tied to the master's size.
TEST(AppIconDrawing, SmallerBitmapsShowTheSameCanvas) {
  Surface icon = render_icon("flight-dark", some_day, 128);
  ASSERT_TRUE(icon);
  EXPECT_TRUE(near(pixel_at(icon.get(), 40, 80).colour, rgb(0x26382F)));
  EXPECT_TRUE(near(pixel_at(icon.get(), 64, 8).colour, rgb(0x1C2924)));
  EXPECT_EQ(pixel_at(icon.get(), 2, 64).alpha, 0);
}

// The box, in canvas units, around the pixels of one colour inside a region.
struct Ink {
  int count = 0;
  // The box starts inside out, so the first match sets all four sides. With no match, centre() is
  // (128 + 0) / 2 = 64, the very value the tests hope for, so count has to be checked as well.
  double left = canvas_size, right = 0, top = canvas_size, bottom = 0;
  double centre() const { return (left + right) / 2; }
};

Ink ink(cairo_surface_t *surface, Rgb colour, double x0, double y0, double x1, double y1) {
  const double scale = cairo_image_surface_get_width(surface) / canvas_size;
  Ink found;
  for (int py = static_cast<int>(y0 * scale); py < static_cast<int>(y1 * scale); ++py)
    for (int px = static_cast<int>(x0 * scale); px < static_cast<int>(x1 * scale); ++px) {
      // Dividing by the scale and multiplying again in pixel_at returns to the same pixel exactly
      // when the scale is a power of two, as it is for the master.
      Pixel pixel = pixel_at(surface, px / scale, py / scale);
      // Blended edge pixels mostly fall outside the tolerance, so the box can be slightly smaller
      // than the visible glyphs.
      if (pixel.alpha != 255 || !near(pixel.colour, colour, 4)) continue;
      ++found.count;
      found.left = std::min(found.left, px / scale);
      // A pixel reaches to the start of the next one, hence the added 1: column 512 alone gives
      // left 64 and right 64.125.
      found.right = std::max(found.right, (px + 1) / scale);
      found.top = std::min(found.top, py / scale);
      found.bottom = std::max(found.bottom, (py + 1) / scale);
    }
  return found;
}

TEST(AppIconDrawing, TodayShowsMonthAndDayCentredInTheirColours) {
  struct Case {
    const char *id;
    LocalDate date;
    Rgb month_colour, day_colour;
  };
  // The dates pair a one-digit day with a two-digit one for the width comparison at the end.
  const Case cases[] = {
      {"today-light", {2026, 1, 7}, rgb(0xFFFEF4), rgb(0x314538)},
      {"today-dark", {2026, 12, 28}, rgb(0x23352B), rgb(0xF2F1DF)},
  };
  double day_widths[2];
  for (std::size_t i = 0; i < 2; ++i) {
    const auto &c = cases[i];
    Surface icon = render_icon(c.id, c.date, master_pixel_size);
    ASSERT_TRUE(icon);
    // Month: semibold size 12 in the header band, its line box ending at y 40. The band's
    // rounded corners are left out: their antialiased edge can blend into the text colour.
    Ink month = ink(icon.get(), c.month_colour, 39, 22, 89, 47);
    // The region runs from x 39 to 89, which is the card's 22 to 106 less its corner radius of 17
    // on each side. It stops at y 47, where the band ends, because the light month colour is also
    // the card's colour. Counts are device pixels, 64 to a square unit, so 300 is under 5 square
    // units.
    EXPECT_GT(month.count, 300) << c.id;
    EXPECT_NEAR(month.centre(), 64, 1.5) << c.id;
    EXPECT_GT(month.top, 26) << c.id;
    EXPECT_LT(month.bottom, 40) << c.id; // the descent lies between the baseline and the box bottom
    EXPECT_GT(month.bottom, 33) << c.id;
    // Day: size 44 on the card, its line box ending at y 98, so the digits end well above it.
    Ink day = ink(icon.get(), c.day_colour, 22, 47, 106, 106);
    EXPECT_GT(day.count, 3000) << c.id;
    // Centring uses the layout's box, and the space beside each glyph can differ from left to
    // right, so the ink may sit a little off 64.
    EXPECT_NEAR(day.centre(), 64, 1.5) << c.id;
    EXPECT_GT(day.top, 50) << c.id;
    EXPECT_LT(day.bottom, 93) << c.id;
    EXPECT_GT(day.bottom, 80) << c.id;
    day_widths[i] = day.right - day.left;
  }
  // A ratio holds whatever the font's digit widths are, where a fixed width would not.
  EXPECT_GT(day_widths[1], 1.5 * day_widths[0]) << "28 must be drawn wider than 7";
}

TEST(AppIconDrawing, TodayFollowsTheDate) {
  // Each of the other two dates differs from this one in a single field, so a change can be traced
  // to the month or the day.
  Surface january = render_icon("today-light", {2026, 1, 7}, 256);
  Surface december = render_icon("today-light", {2026, 12, 7}, 256);
  Surface eighth = render_icon("today-light", {2026, 1, 8}, 256);
  ASSERT_TRUE(january && december && eighth);
  // At 256 pixels a unit is two pixels, so steps of 0.5 visit each pixel of the region once. The
  // comparison is exact, with no tolerance, because equal input should draw equal pixels.
  auto region_differs = [](cairo_surface_t *a, cairo_surface_t *b, double y0, double y1) {
    for (double y = y0; y < y1; y += 0.5)
      for (double x = 22; x < 106; x += 0.5)
        if (pixel_at(a, x, y).colour != pixel_at(b, x, y).colour) return true;
    return false;
  };
  EXPECT_TRUE(region_differs(january.get(), december.get(), 22, 47)) << "the month did not change";
  // Also shows that the month's text stays within the band, since any part below y 47 would differ
  // here.
  EXPECT_FALSE(region_differs(january.get(), december.get(), 47, 106)) << "the same day drew differently";
  EXPECT_TRUE(region_differs(january.get(), eighth.get(), 47, 106)) << "the day did not change";
}

} // namespace
} // namespace plumdial::app_icon
