// Occurrence ids taken apart and found again in their series: timed and
// all-day series, excluded and cancelled occurrences, and the nights the
// clocks change.
#include <gtest/gtest.h>

#include "calendar/occurrence_ids.hpp"

namespace plumdial::calendar {
namespace {

using State = OccurrenceLookup::State;

// Wednesdays 14, 21 and 28 October, with the 21st excluded. The excluded date still uses up one of
// the three, so 4 November is not part of the series. The clocks go back on 25 October, which
// moves 09:00 from 07:00 to 08:00 UTC.
EventRecord weekly_berlin() {
  EventRecord series;
  series.id = series.uid = "s";
  series.start = "2026-10-14T09:00:00";
  series.end = "2026-10-14T09:30:00";
  series.zone = "Europe/Berlin";
  series.rrule = "FREQ=WEEKLY;COUNT=3";
  series.exdates = {"2026-10-21T09:00:00"};
  return series;
}

TEST(OccurrenceIds, AnOccurrenceIdNamesItsSeriesAndStart) {
  // The hyphen stays in the series id, since only the underscore separates the two halves.
  EXPECT_EQ(split_occurrence_id("5b2c-77_20261021T070000Z"),
            (std::pair<std::string, std::string>{"5b2c-77", "20261021T070000Z"}));
  EXPECT_EQ(split_occurrence_id("plain-id"), std::nullopt);
  EXPECT_EQ(split_occurrence_id("trailing_"), std::nullopt);
}

TEST(OccurrenceIds, OccurrencesAreFoundByTheirInstantOrDay) {
  const auto *berlin = find_zone("Europe/Berlin");
  // Yearly from 2024 with 2025 excluded, so the cases can ask for a deleted year and for one long
  // after the start.
  EventRecord birthday;
  birthday.id = birthday.uid = "b";
  birthday.all_day = true;
  birthday.start = "2024-03-02";
  birthday.end = "2024-03-03";
  birthday.rrule = "FREQ=YEARLY";
  birthday.exdates = {"2025-03-02"};

  EventRecord gap; // 02:30 daily in Berlin: the clocks skip it on 2026-03-29
  gap.id = gap.uid = "g";
  gap.start = "2026-03-27T02:30:00";
  gap.end = "2026-03-27T03:00:00";
  gap.zone = "Europe/Berlin";
  gap.rrule = "FREQ=DAILY;COUNT=5";

  // A copy of the series that keeps the start of 14 October. Only its recurrence id ties it to the
  // 28th, so the lookup has to go by that and not by the start.
  EventRecord cancelled_override = weekly_berlin();
  cancelled_override.id = "o";
  cancelled_override.recurrence_id = "2026-10-28T09:00:00";
  cancelled_override.cancelled = true;

  struct Case {
    const char *name;
    EventRecord series;
    std::vector<EventRecord> overrides;
    std::string suffix;
    State state;
    std::string recurrence_id;
  };
  const std::vector<Case> cases{
      {"first", weekly_berlin(), {}, "20261014T070000Z", State::Found, "2026-10-14T09:00:00"},
      // After the clocks go back the same 09:00 is 08:00 UTC.
      {"after the clocks go back", weekly_berlin(), {}, "20261028T080000Z", State::Found, "2026-10-28T09:00:00"},
      {"an hour off", weekly_berlin(), {}, "20261028T070000Z", State::Missing, ""},
      {"excluded", weekly_berlin(), {}, "20261021T070000Z", State::Deleted, ""},
      {"cancelled override", weekly_berlin(), {cancelled_override}, "20261028T080000Z", State::Deleted, ""},
      {"past COUNT", weekly_berlin(), {}, "20261104T080000Z", State::Missing, ""},
      {"a date for a timed series", weekly_berlin(), {}, "20261014", State::Missing, ""},
      {"all-day, years later", birthday, {}, "20270302", State::Found, "2027-03-02"},
      {"all-day, excluded", birthday, {}, "20250302", State::Deleted, ""},
      {"all-day, not its day", birthday, {}, "20270303", State::Missing, ""},
      // 02:30 that night is read as 03:30 summer time: 01:30 UTC.
      {"in the spring-forward gap", gap, {}, "20260329T013000Z", State::Found, "2026-03-29T02:30:00"},
      {"the day after the gap", gap, {}, "20260330T003000Z", State::Found, "2026-03-30T02:30:00"},
  };
  for (const auto &c : cases) {
    // Berlin is passed as the floating zone, but the timed series name their own zone and the
    // all-day one is matched by date.
    auto found = find_occurrence(c.series, c.overrides, c.suffix, berlin);
    EXPECT_EQ(found.state, c.state) << c.name;
    // Only a found occurrence has a recurrence id; for deleted and missing ones it stays empty.
    EXPECT_EQ(found.recurrence_id, c.recurrence_id) << c.name;
    if (c.state == State::Found) {
      // The id written for what was found is the id that was asked for.
      EXPECT_EQ(occurrence_feed_id(c.series, found.recurrence_id, berlin), c.series.id + "_" + c.suffix) << c.name;
    }
  }
}

TEST(OccurrenceIds, ASeriesStartingInTheRepeatedHourKeepsItsSecondPass) {
  // 02:30 on 2026-10-25 happens twice in Berlin: 00:30 and 01:30 UTC.
  const auto *berlin = find_zone("Europe/Berlin");
  EventRecord series;
  series.id = series.uid = "r";
  series.start = "2026-10-25T02:30:00";
  // Chooses the second 02:30, after the clocks went back, which is 01:30 UTC. Without it the
  // series would start at the first pass.
  series.start_later = true;
  series.end = "2026-10-25T03:30:00";
  series.zone = "Europe/Berlin";
  series.rrule = "FREQ=WEEKLY;COUNT=2";
  EXPECT_EQ(occurrence_feed_id(series, series.start, berlin), "r_20261025T013000Z");
  EXPECT_EQ(find_occurrence(series, {}, "20261025T013000Z", berlin).state, State::Found);
  // The first pass shows the same wall time but is another instant, so it is no occurrence of this
  // series.
  EXPECT_EQ(find_occurrence(series, {}, "20261025T003000Z", berlin).state, State::Missing);
  auto first = original_occurrence(series, series.start, berlin);
  ASSERT_TRUE(first);
  // 03:30 that night is 02:30 UTC, one hour after the second pass. Measured from the first pass
  // the event would last two hours, so this shows that the length follows the chosen start.
  EXPECT_EQ(first->end - first->start, std::chrono::hours{1});
}

} // namespace
} // namespace plumdial::calendar
