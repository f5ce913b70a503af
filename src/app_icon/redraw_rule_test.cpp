/*
 * Feeds the redraw rule one table of wanted and last-drawn states. The rows separate its two
 * causes: a changed choice redraws whatever the dates are, and a changed date redraws only a today
 * design.
 */
#include "redraw_rule.hpp"

#include <gtest/gtest.h>

namespace plumdial::app_icon {
namespace {

TEST(AppIconRedrawRule, DesignsOncePerChoiceTodayOncePerDate) {
  struct Case {
    const char *choice;
    const char *today;
    const char *last_choice;
    const char *last_date;
    bool redraw;
  };
  // Dates are compared for inequality, not order, so going from 2026-03-01 back to 2026-02-28
  // redraws as well. In the start-up rows the differing choice alone gives true.
  const Case cases[] = {
      {"default", "2026-03-01", "", "", true}, // the first draw at start-up
      {"bird-dark", "2026-03-01", "", "", true},
      {"bird-dark", "2026-03-01", "bird-dark", "2026-03-01", false}, // the same design twice
      {"bird-dark", "2026-03-02", "bird-dark", "2026-03-01", false}, // a new day changes nothing
      {"bird-light", "2026-03-01", "bird-dark", "2026-03-01", true}, // colourway changed
      {"default", "2026-03-01", "flight-light", "2026-03-01", true},
      {"default", "2026-03-02", "default", "2026-03-01", false},
      {"today-light", "2026-03-01", "today-light", "2026-03-01", false},
      {"today-light", "2026-03-02", "today-light", "2026-03-01", true}, // past midnight
      {"today-light", "2026-02-28", "today-light", "2026-03-01", true}, // clock set back
      {"today-dark", "2026-03-01", "today-light", "2026-03-01", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(should_redraw(c.choice, c.today, c.last_choice, c.last_date), c.redraw)
        << c.choice << " " << c.today << " after " << c.last_choice << " " << c.last_date;
}

} // namespace
} // namespace plumdial::app_icon
