/*
 * Checks the countdown text, the choice of event, the shortening of titles and the pixels of both
 * icons. The clock is a fixed constant passed as an argument, so results don't depend on when the
 * tests run. The choice cases compare whole Presentation values, which covers title, detail and
 * colour together. The icon cases sample single pixels through alpha() and compare the colour
 * bytes directly.
 */
#include "presentation.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plumdial::menu_bar {
namespace {

constexpr std::int64_t ten = 1'781'604'000; // a day at 10:00:00 UTC
constexpr std::int64_t minute = 60, hour = 3600;

// The default colour lets a case name one only where it matters.
MenuBarEvent event(std::string id, std::string title, std::int64_t start, std::int64_t end,
                   std::string color = "#1A73E8") {
  return {std::move(id), std::move(title), start, end, std::move(color)};
}

TEST(MenuBarTimeText, CountsDownInWholeMinutesRoundedUp) {
  struct Case {
    std::int64_t start;
    std::string text;
  };
  // 59 minutes 30 seconds rounds up to 60 minutes and so moves to the hour form. Two hours and one
  // second make 121 minutes, hence the extra "1 m".
  const Case upcoming[] = {
      {ten + 1, "in 1 m"},          {ten + 59 * minute + 30, "in 1 h"}, {ten + 90 * minute, "in 1 h 30 m"},
      {ten + 12 * hour, "in 12 h"}, {ten + 59 * minute, "in 59 m"},     {ten + 2 * hour + 1, "in 2 h 1 m"},
  };
  for (const auto &c : upcoming) EXPECT_EQ(time_text_until(c.start, ten), c.text) << c.start - ten;
  EXPECT_EQ(time_text_left(ten + 25 * minute, ten), "25 m left");
  // Plain division would show 0 minutes for an event that is still running.
  EXPECT_EQ(time_text_left(ten + 1, ten), "1 m left");
}

TEST(MenuBarPresentation, ShowsTheEventNowOrTheNextWithinTwelveHours) {
  struct Case {
    const char *name;
    std::vector<MenuBarEvent> events;
    Presentation expected;
  };
  // The tie cases list the losing event first, so taking the first match would fail them; only the
  // repeated id expects list order to decide. "Old" ends exactly at the clock and is over, and
  // "Later" misses the window by one second. Time left stays in minutes even past an hour, as in
  // "120 m left". The forty-character title keeps 31 characters plus the ellipsis beside the icon,
  // and stays whole in the detail.
  const Case cases[] = {
      {"nothing", {}, {"", "No events in the next 12 hours", std::nullopt}},
      {"ended and too far ahead",
       {event("a", "Old", ten - hour, ten), event("b", "Later", ten + 12 * hour + 1, ten + 13 * hour)},
       {"", "No events in the next 12 hours", std::nullopt}},
      {"an event now",
       {event("a", "Standup", ten - 30 * minute, ten + 25 * minute)},
       {"Standup · 25 m left", "Standup · 25 m left", "#1A73E8"}},
      {"next at exactly twelve hours",
       {event("a", "Flight", ten + 12 * hour, ten + 13 * hour, "#33B679")},
       {"Flight · in 12 h", "Flight · in 12 h", "#33B679"}},
      {"the event now wins over one starting in a minute",
       {event("next", "Soon", ten + minute, ten + hour), event("now", "Now", ten - hour, ten + hour, "#000000")},
       {"Now · 60 m left", "Now · 60 m left", "#000000"}},
      {"overlapping: the later start wins",
       {event("a", "Early", ten - hour, ten + hour), event("b", "Late", ten - minute, ten + 2 * hour)},
       {"Late · 120 m left", "Late · 120 m left", "#1A73E8"}},
      {"equal starts: the sooner end wins",
       {event("a", "Long", ten - hour, ten + 2 * hour), event("b", "Short", ten - hour, ten + hour)},
       {"Short · 60 m left", "Short · 60 m left", "#1A73E8"}},
      {"equal starts and ends: the smallest id wins",
       {event("b", "Second", ten - hour, ten + hour), event("a", "First", ten - hour, ten + hour)},
       {"First · 60 m left", "First · 60 m left", "#1A73E8"}},
      {"next: the earliest start, then the smallest id",
       {event("z", "Zed", ten + hour, ten + 2 * hour), event("y", "Why", ten + hour, ten + 2 * hour),
        event("x", "Ex", ten + 2 * hour, ten + 3 * hour)},
       {"Why · in 1 h", "Why · in 1 h", "#1A73E8"}},
      {"same id twice: the earlier in the list",
       {event("d", "One", ten + hour, ten + 2 * hour, "#111111"),
        event("d", "Two", ten + hour, ten + 2 * hour, "#222222")},
       {"One · in 1 h", "One · in 1 h", "#111111"}},
      {"white space only",
       {event("a", " \t \n", ten + hour, ten + 2 * hour)},
       {"Untitled event · in 1 h", "Untitled event · in 1 h", "#1A73E8"}},
      {"white space folded",
       {event("a", "  Design\t\treview \u00A0 with   Ana ", ten + hour, ten + 2 * hour)},
       {"Design review with Ana · in 1 h", "Design review with Ana · in 1 h", "#1A73E8"}},
      {"forty characters",
       {event("a", "Quarterly planning with the whole studio", ten + hour, ten + 2 * hour)},
       {"Quarterly planning with the who… · in 1 h", "Quarterly planning with the whole studio · in 1 h", "#1A73E8"}},
  };
  // The case name in the message tells which row failed.
  for (const auto &c : cases) EXPECT_EQ(presentation(c.events, ten), c.expected) << c.name;
}

TEST(MenuBarShortTitle, CountsUnicodeScalarValuesNotBytes) {
  // 32 characters is the longest title left whole; with one more, 31 stay and the ellipsis takes
  // the last place.
  EXPECT_EQ(short_title(std::string(32, 'a')), std::string(32, 'a'));
  EXPECT_EQ(short_title(std::string(33, 'a')), std::string(31, 'a') + "…");
  std::string accented;
  // Each of these letters takes two bytes in UTF-8, so the cut after 31 falls at byte 62. Counting
  // bytes would cut about halfway through that.
  for (int i = 0; i < 33; ++i) accented += "é";
  std::string expected;
  for (int i = 0; i < 31; ++i) expected += "é";
  EXPECT_EQ(short_title(accented), expected + "…");
  // Holds sequences of one to four bytes, and stays whole because it is under the limit.
  EXPECT_EQ(short_title("Café ☕ with 🐱"), "Café ☕ with 🐱");
}

// Alpha is the fourth of a pixel's four bytes. Nothing checks the range, so x and y must lie
// inside the image.
int alpha(const RgbaImage &image, int x, int y) { return image.pixels[(y * image.width + x) * 4 + 3]; }

TEST(MenuBarIcons, ColourBarIsACentredCapsuleInTheEventsColour) {
  const auto bar = color_bar("#1A73E8");
  ASSERT_EQ(bar.width, 12);
  ASSERT_EQ(bar.height, 36);
  // These bytes belong to the top left pixel, which is fully transparent: the colour is written
  // there too.
  EXPECT_EQ(std::vector<std::uint8_t>(bar.pixels.begin(), bar.pixels.begin() + 3),
            (std::vector<std::uint8_t>{0x1A, 0x73, 0xE8}));
  EXPECT_EQ(alpha(bar, 6, 18), 255); // inside
  EXPECT_EQ(alpha(bar, 0, 18), 0);   // beside the capsule
  EXPECT_EQ(alpha(bar, 6, 1), 0);    // above the rounded end
  // dy = |5.5 - 18| - 11 = 1.5 and dx = 0.5, a distance of about 1.58, so coverage exceeds 1 and
  // is clamped.
  EXPECT_EQ(alpha(bar, 6, 5), 255);  // inside the rounded end
  // x = 9: dx = 3.5 → coverage 0; x = 8: dx = 2.5 → coverage 1.
  EXPECT_EQ(alpha(bar, 9, 18), 0);
  EXPECT_EQ(alpha(bar, 8, 18), 255);
  // A partial edge pixel in the rounded end: dy = |3.5 - 18| - 11 = 3.5, dx = 0.5.
  EXPECT_EQ(alpha(bar, 6, 3), 0);
  // dx = 0.5 and dy = 2.5 give a distance of about 2.55 and a coverage of about 0.95, so alpha is
  // 242 after rounding down.
  EXPECT_EQ(alpha(bar, 5, 4), static_cast<int>(std::floor(255 * (3.5 - std::sqrt(0.25 + 2.5 * 2.5)))));

  // A colour name, one digit too few, two too many, nothing at all, and the right length with
  // letters that are not hex digits.
  for (const char *fallback : {"blue", "#1a73e", "#1A73E8FF", "", "#GGGGGG"}) {
    const auto b = color_bar(fallback);
    EXPECT_EQ(std::vector<std::uint8_t>(b.pixels.begin(), b.pixels.begin() + 3),
              (std::vector<std::uint8_t>{0x82, 0xA1, 0x8A}))
        << fallback;
  }
  // Hex digits count the same in either case.
  EXPECT_EQ(color_bar("#1a73e8").pixels, bar.pixels);
}

TEST(MenuBarIcons, PlaneIsABlackOutline) {
  const auto p = plane();
  ASSERT_EQ(p.width, 36);
  ASSERT_EQ(p.height, 36);
  // One step per pixel. ASSERT stops at the first wrong byte instead of reporting up to 1296
  // pixels.
  for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
    ASSERT_EQ(p.pixels[i], 0);
    ASSERT_EQ(p.pixels[i + 1], 0);
    ASSERT_EQ(p.pixels[i + 2], 0);
  }
  EXPECT_EQ(alpha(p, 0, 0), 0);     // corner, far from every line
  EXPECT_EQ(alpha(p, 11, 14), 0);   // inside the wing, between the outline and the fold
  EXPECT_EQ(alpha(p, 21, 22), 0);   // between the fold and the right edge
  // The pixel's centre maps to about (33.9, 6.1) on the drawing grid, within 0.6 of a line and so
  // fully opaque.
  EXPECT_EQ(alpha(p, 30, 5), 255);  // at the nose
  EXPECT_EQ(alpha(p, 17, 9), 255);  // on the leading edge
  EXPECT_EQ(alpha(p, 16, 27), 255); // on the tail tick's stem
  EXPECT_EQ(alpha(p, 18, 34), 0);   // below the tail
}

} // namespace
} // namespace plumdial::menu_bar
