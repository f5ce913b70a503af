// Repeat lines read into the stored form of an event's own zone and written
// back as the editor shows them.
#include <gtest/gtest.h>

#include "calendar/recurrence_lines.hpp"

namespace plumdial::calendar {
namespace {

TEST(ChangeRecurrenceLines, ExcludedAndExtraDatesLandInTheEventsOwnZone) {
  const auto *berlin = find_zone("Europe/Berlin");
  struct Case {
    std::vector<std::string> lines;
    bool all_day;
    std::vector<std::string> exdates, rdates;
  };
  const std::vector<Case> cases{
      // Given in UTC: 07:00Z is 09:00 in summer, 08:00Z is 09:00 in winter.
      {{"RRULE:FREQ=WEEKLY", "EXDATE:20261021T070000Z,20261028T080000Z"},
       false,
       {"2026-10-21T09:00:00", "2026-10-28T09:00:00"},
       {}},
      // Given in another zone: 03:00 in New York is 09:00 in Berlin that day.
      {{"RRULE:FREQ=WEEKLY", "RDATE;TZID=America/New_York:20261022T030000"}, false, {}, {"2026-10-22T09:00:00"}},
      // Floating: read as written.
      {{"EXDATE:20261021T090000"}, false, {"2026-10-21T09:00:00"}, {}},
      {{"RRULE:FREQ=DAILY", "EXDATE;VALUE=DATE:20261021"}, true, {"2026-10-21"}, {}},
  };
  for (const auto &c : cases) {
    auto read = read_recurrence_lines(c.lines, c.all_day, berlin);
    ASSERT_TRUE(std::holds_alternative<Recurrence>(read)) << c.lines.back() << ": " << std::get<Refusal>(read).message;
    EXPECT_EQ(std::get<Recurrence>(read).exdates, c.exdates) << c.lines.back();
    EXPECT_EQ(std::get<Recurrence>(read).rdates, c.rdates) << c.lines.back();
  }

  const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
      {{"RRULE:FREQ=DAILY", "RRULE:FREQ=WEEKLY"}, std::string(texts::kRuleForm)},
      {{"rrule:FREQ=DAILY"}, std::string(texts::kRuleForm)},
      {{"EXDATE;TZID=Europe/Berlin"}, std::string(texts::kRuleForm)},
      {{"RRULE:FREQ=DAILY;INTERVAL=1001"}, std::string(texts::kRuleLimits)},
      {{"RRULE:FREQ=DAILY;COUNT=0"}, std::string(texts::kRuleLimits)},
      {{"EXDATE;TZID=Mars/Olympus:20261021T090000"}, std::string(texts::kZoneInvalid)},
      {{"EXDATE:20261021"}, "The repeat rule’s date “20261021” needs a time, like 20261021T090000."},
      {std::vector<std::string>(31, "EXDATE:20261021T090000"), std::string(texts::kRuleForm)},
  };
  for (const auto &[lines, message] : refused) {
    auto read = read_recurrence_lines(lines, false, berlin);
    ASSERT_TRUE(std::holds_alternative<Refusal>(read)) << lines.front();
    EXPECT_EQ(std::get<Refusal>(read).message, message) << lines.front();
    EXPECT_EQ(std::get<Refusal>(read).status, 400) << lines.front();
  }
}

TEST(ChangeRecurrenceLines, StoredDatesAreWrittenBackAsTheyAreRead) {
  EventRecord timed;
  timed.zone = "Europe/Berlin";
  timed.rrule = "FREQ=WEEKLY;COUNT=6";
  timed.exdates = {"2026-10-21T09:00:00", "2026-10-28T09:00:00"};
  timed.rdates = {"2026-10-22T09:00:00"};
  const auto lines = recurrence_lines(timed);
  EXPECT_EQ(lines, (std::vector<std::string>{"RRULE:FREQ=WEEKLY;COUNT=6",
                                             "EXDATE;TZID=Europe/Berlin:20261021T090000,20261028T090000",
                                             "RDATE;TZID=Europe/Berlin:20261022T090000"}));
  auto read = std::get<Recurrence>(read_recurrence_lines(lines, false, find_zone("Europe/Berlin")));
  EXPECT_EQ(read.rrule, timed.rrule);
  EXPECT_EQ(read.exdates, timed.exdates);
  EXPECT_EQ(read.rdates, timed.rdates);

  EventRecord all_day;
  all_day.all_day = true;
  all_day.exdates = {"2026-10-21"};
  EXPECT_EQ(recurrence_lines(all_day), std::vector<std::string>{"EXDATE;VALUE=DATE:20261021"});
}

TEST(ChangeRecurrenceLines, ManyExcludedDatesComeBackAsLinesAChangeMayCarry) {
  // A daily series with 600 deleted mornings: one EXDATE line would be
  // about 10 KB, which the service itself refuses on the next save.
  EventRecord series;
  series.zone = "Europe/Berlin";
  series.rrule = "FREQ=DAILY";
  for (int i = 0; i < 600; ++i) {
    series.exdates.push_back(format_wall(*parse_wall("2026-01-01T09:00:00") + date::days{i}));
  }
  const auto lines = recurrence_lines(series);
  ASSERT_GT(lines.size(), 2u);
  ASSERT_LE(lines.size(), kMaxRuleLines);
  for (const auto &line : lines) EXPECT_LE(line.size(), kMaxRuleLineLength);
  auto read = read_recurrence_lines(lines, false, find_zone("Europe/Berlin"));
  ASSERT_TRUE(std::holds_alternative<Recurrence>(read)) << std::get<Refusal>(read).message;
  EXPECT_EQ(std::get<Recurrence>(read).exdates, series.exdates);
}

// libical reads past its tables for a week counted from the end of the year
// and crashes the service. Found by fuzzing the repeat lines.
TEST(ChangeRecurrenceLines, WeeksCountedFromTheEndOfTheYearAreRefused) {
  const auto *berlin = find_zone("Europe/Berlin");
  auto read = read_recurrence_lines({"RRULE:FREQ=YEARLY;BYWEEKNO=-05"}, false, berlin);
  ASSERT_TRUE(std::holds_alternative<Refusal>(read));
  EXPECT_EQ(std::get<Refusal>(read).message, "The repeat rule’s week numbers aren’t valid.");
  EXPECT_TRUE(std::holds_alternative<Recurrence>(
      read_recurrence_lines({"RRULE:FREQ=YEARLY;BYWEEKNO=53;BYDAY=MO"}, false, berlin)));
}

// libical searches centuries ahead for a rule that never occurs, seconds per
// expansion; such rules are refused when they come in, near misses that do
// occur are kept. Found by fuzzing the import (BYDAY=6MO).
TEST(ChangeRecurrenceLines, RulesThatNeverOccurAreRefused) {
  const auto *berlin = find_zone("Europe/Berlin");
  for (const std::string rule : {"FREQ=MONTHLY;BYDAY=6MO", "FREQ=YEARLY;BYMONTH=1;BYDAY=-6MO", "FREQ=WEEKLY;BYDAY=1MO",
                                 "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", "FREQ=DAILY;BYMONTH=4,6;BYMONTHDAY=31",
                                 "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=6", "FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=-11"}) {
    auto read = read_recurrence_lines({"RRULE:" + rule}, false, berlin);
    ASSERT_TRUE(std::holds_alternative<Refusal>(read)) << rule;
    EXPECT_EQ(std::get<Refusal>(read).message, "The repeat rule never finds a day to repeat on.") << rule;
  }
  for (const std::string rule : {"FREQ=MONTHLY;BYDAY=5MO", "FREQ=YEARLY;BYDAY=53MO",
                                 "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "FREQ=YEARLY;BYMONTH=2,3;BYMONTHDAY=31",
                                 "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=5", "FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=-10"}) {
    auto read = read_recurrence_lines({"RRULE:" + rule}, false, berlin);
    EXPECT_TRUE(std::holds_alternative<Recurrence>(read))
        << rule << ": " << (std::holds_alternative<Refusal>(read) ? std::get<Refusal>(read).message : "");
  }
}

} // namespace
} // namespace plumdial::calendar
