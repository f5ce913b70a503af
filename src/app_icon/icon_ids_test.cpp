/*
 * Runs the id functions over literal tables: stored values through the fallback mapping, accepted
 * and rejected ids through the exact check, and the eight designs through the suffix and prefix
 * rules. Each failure prints the id concerned, since a loop would otherwise hide which row broke.
 */
#include "icon_ids.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plumdial::app_icon {
namespace {

TEST(AppIconIds, StoredValuesMapToTheEffectiveId) {
  struct Case {
    // A std::string, because the last row holds a NUL inside its 11 characters (9 for "bird-dark",
    // the NUL, then x). As a C string it would be cut to "bird-dark" and wrongly match a design.
    std::string stored;
    std::string effective;
  };
  const Case cases[] = {
      {"flight-light", "flight-light"},
      {"flight-dark", "flight-dark"},
      {"sunrise-light", "sunrise-light"},
      {"sunrise-dark", "sunrise-dark"},
      {"bird-light", "bird-light"},
      {"bird-dark", "bird-dark"},
      {"today-light", "today-light"},
      {"today-dark", "today-dark"},
      {"default", "default"},
      {"monogram-light", "bird-light"},
      {"monogram-dark", "bird-dark"}, // retired ids
      {"", "default"},
      {"Today-Light", "default"},
      {"BIRD-DARK", "default"},
      {"monogram-Dark", "default"},
      {"plum-light", "default"},
      {"bird-dark ", "default"},
      {std::string("bird-dark\0x", 11), "default"},
  };
  for (const auto &c : cases) EXPECT_STREQ(effective_icon_id(c.stored), c.effective.c_str()) << c.stored;
}

TEST(AppIconIds, OnlyTheNineIdsAreAccepted) {
  for (auto id : design_ids) EXPECT_TRUE(is_icon_id(id)) << id;
  EXPECT_TRUE(is_icon_id("default"));
  // "today-" and "-dark" would satisfy the prefix or suffix rule, but validity needs the whole id.
  for (const char *other : {"", "monogram-dark", "today-Light", "Default", "today", "today-", "-dark"})
    EXPECT_FALSE(is_icon_id(other)) << other;
}

TEST(AppIconIds, ColourwayAndMotifFollowTheId) {
  struct Case {
    const char *id;
    Colourway colourway;
    Motif motif;
  };
  const Case cases[] = {
      {"flight-light", Colourway::light, Motif::flight},   {"flight-dark", Colourway::dark, Motif::flight},
      {"sunrise-light", Colourway::light, Motif::sunrise}, {"sunrise-dark", Colourway::dark, Motif::sunrise},
      {"bird-light", Colourway::light, Motif::bird},       {"bird-dark", Colourway::dark, Motif::bird},
      {"today-light", Colourway::light, Motif::today},     {"today-dark", Colourway::dark, Motif::today},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(colourway_of(c.id), c.colourway) << c.id;
    EXPECT_EQ(motif_of(c.id), c.motif) << c.id;
  }
}

} // namespace
} // namespace plumdial::app_icon
