// Expansion of single events and series into occurrences, in the events' own
// zones, across DST changes in both hemispheres.
#include <functional>

#include <gtest/gtest.h>

#include "calendar/feed.hpp"
#include "calendar/recurrence.hpp"

namespace plumdial::calendar {
namespace {

// The sentence a rule is refused with; nothing when it is accepted.
std::optional<std::string> rule_problem(std::string_view rrule) {
  auto checked = check_rule(rrule);
  return checked ? std::nullopt : std::optional<std::string>(checked.error().message);
}

// The instants are midnight UTC of the two dates, whatever zone an event has, and the end is
// exclusive. With days("2026-03-16", "2026-04-06") a Berlin meeting at 09:00 on 6 April starts at
// 07:00Z, seven hours past the end, and drops out. Both strings must be real dates, since the
// parsed values are dereferenced directly.
Window days(std::string_view from, std::string_view to) {
  auto first = *parse_date(from);
  auto end = *parse_date(to);
  return Window{Instant{first.time_since_epoch()}, Instant{end.time_since_epoch()}, first, end};
}

// Start and end are wall times without an offset; the zone gives them meaning, and an empty zone
// makes the event floating. Exception dates, extra dates and the all-day flag stay at their
// defaults for the caller to set.
EventRecord timed(std::string start, std::string end, std::string zone, std::string rrule = "") {
  EventRecord e;
  e.id = "ev";
  e.uid = "ev";
  e.start = std::move(start);
  e.end = std::move(end);
  e.zone = std::move(zone);
  e.rrule = std::move(rrule);
  return e;
}

// The end day is exclusive: 2026-09-25 to 2026-09-28 covers the 25th to the 27th. That is why such
// an event is already over for a window that starts on the 28th.
EventRecord all_day(std::string start, std::string end, std::string rrule = "") {
  auto e = timed(std::move(start), std::move(end), "", std::move(rrule));
  e.all_day = true;
  return e;
}

// "start/end" per occurrence: compact UTC for timed, dates for all-day.
std::vector<std::string> spans(const EventRecord &event, const Window &window,
                               const std::set<std::string> &overridden = {}) {
  // Tokyo is the reader's zone here and matters just for floating events: 07:30 there is 22:30Z on
  // the day before. Events with a zone of their own must come out the same whatever is passed.
  auto found = expand(event, window, date::locate_zone("Asia/Tokyo"), overridden);
  EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error().message);
  std::vector<std::string> out;
  // EXPECT_TRUE above records a failure but lets the function run on, so a failed expansion has to
  // leave here before it is dereferenced.
  if (!found) return out;
  for (const auto &o : *found) {
    out.push_back(o.all_day ? format_date(o.start_day) + "/" + format_date(o.end_day)
                            : compact_utc(o.start) + "/" + compact_utc(o.end));
  }
  return out;
}

TEST(Recurrence, ExpandsInTheEventsOwnZone) {
  struct Case {
    std::string name;
    EventRecord event;
    Window window;
    std::vector<std::string> expected;
  };
  auto with_dates = [](EventRecord e, std::vector<std::string> ex, std::vector<std::string> rd) {
    e.exdates = std::move(ex);
    e.rdates = std::move(rd);
    return e;
  };
  // In the New York gap 02:30 is read with the winter offset, giving 07:30Z, which the clock shows
  // as 03:30. The end stays half an hour later at 08:00Z; 03:00 on the wall would be 07:00Z,
  // before the start. On Berlin's autumn night 02:30 is the summer reading, 00:30Z, while 03:30 is
  // already winter time, 02:30Z, so the single event lasts two hours.
  const Case cases[] = {
      {"berlin_weekly_keeps_09_00_when_summer_time_starts",
       timed("2026-03-16T09:00:00", "2026-03-16T09:30:00", "Europe/Berlin", "FREQ=WEEKLY"),
       days("2026-03-16", "2026-04-06"),
       {"20260316T080000Z/20260316T083000Z", "20260323T080000Z/20260323T083000Z", "20260330T070000Z/20260330T073000Z"}},
      {"sydney_weekly_keeps_09_00_when_summer_time_ends_in_april",
       timed("2026-03-30T09:00:00", "2026-03-30T10:00:00", "Australia/Sydney", "FREQ=WEEKLY;COUNT=2"),
       days("2026-03-01", "2026-05-01"),
       {"20260329T220000Z/20260329T230000Z", "20260405T230000Z/20260406T000000Z"}},
      {"sydney_weekly_keeps_18_00_when_summer_time_starts_in_october",
       timed("2026-09-30T18:00:00", "2026-09-30T19:30:00", "Australia/Sydney", "FREQ=WEEKLY"),
       days("2026-09-30", "2026-10-08"),
       {"20260930T080000Z/20260930T093000Z", "20261007T070000Z/20261007T083000Z"}},
      {"new_york_02_30_in_the_spring_gap_becomes_03_30",
       timed("2026-03-07T02:30:00", "2026-03-07T03:00:00", "America/New_York", "FREQ=DAILY;COUNT=3"),
       days("2026-03-01", "2026-03-31"),
       {"20260307T073000Z/20260307T080000Z", "20260308T073000Z/20260308T080000Z", "20260309T063000Z/20260309T070000Z"}},
      {"berlin_02_30_on_the_autumn_night_is_the_first_of_the_two",
       timed("2026-10-25T02:30:00", "2026-10-25T03:30:00", "Europe/Berlin"),
       days("2026-10-24", "2026-10-26"),
       {"20261025T003000Z/20261025T023000Z"}},
      {"exdate_removes_and_rdate_adds_wall_times",
       with_dates(timed("2026-10-05T09:00:00", "2026-10-05T10:00:00", "Europe/Berlin", "FREQ=WEEKLY;COUNT=3"),
                  {"2026-10-12T09:00:00"}, {"2026-10-14T15:00:00"}),
       days("2026-10-01", "2026-11-01"),
       {"20261005T070000Z/20261005T080000Z", "20261014T130000Z/20261014T140000Z", "20261019T070000Z/20261019T080000Z"}},
      {"rdate_without_rule_adds_to_the_first_start",
       with_dates(timed("2026-10-05T09:00:00", "2026-10-05T10:00:00", "UTC"), {}, {"2026-10-07T09:00:00"}),
       days("2026-10-01", "2026-11-01"),
       {"20261005T090000Z/20261005T100000Z", "20261007T090000Z/20261007T100000Z"}},
      {"count_is_counted_from_the_series_start_not_the_window",
       timed("2026-01-05T09:00:00", "2026-01-05T10:00:00", "UTC", "FREQ=WEEKLY;COUNT=10"),
       days("2026-03-01", "2026-04-01"),
       {"20260302T090000Z/20260302T100000Z", "20260309T090000Z/20260309T100000Z"}},
      {"utc_until_is_compared_as_an_instant_and_is_inclusive",
       timed("2026-03-08T09:00:00", "2026-03-08T09:15:00", "Europe/Berlin", "FREQ=DAILY;UNTIL=20260310T080000Z"),
       days("2026-03-01", "2026-04-01"),
       {"20260308T080000Z/20260308T081500Z", "20260309T080000Z/20260309T081500Z", "20260310T080000Z/20260310T081500Z"}},
      {"series_from_years_ago_lands_on_its_weekdays",
       timed("2019-01-07T18:00:00", "2019-01-07T19:00:00", "Europe/Berlin", "FREQ=WEEKLY;BYDAY=MO,WE"),
       days("2026-10-12", "2026-10-19"),
       {"20261012T160000Z/20261012T170000Z", "20261014T160000Z/20261014T170000Z"}},
      {"monthly_last_friday",
       timed("2026-01-30T17:00:00", "2026-01-30T18:00:00", "America/New_York", "FREQ=MONTHLY;BYDAY=-1FR"),
       days("2026-10-01", "2026-12-01"),
       {"20261030T210000Z/20261030T220000Z", "20261127T220000Z/20261127T230000Z"}},
      {"floating_time_is_read_in_the_readers_zone",
       timed("2026-10-15T07:30:00", "2026-10-15T08:00:00", ""),
       days("2026-10-14", "2026-10-16"),
       {"20261014T223000Z/20261014T230000Z"}},
      {"event_that_ended_before_the_window_is_out",
       timed("2026-09-27T22:00:00", "2026-09-27T23:00:00", "UTC"),
       days("2026-09-28", "2026-10-01"),
       {}},
      {"multi_day_all_day_event_touching_the_window",
       all_day("2026-09-25", "2026-09-29"),
       days("2026-09-28", "2026-10-01"),
       {"2026-09-25/2026-09-29"}},
      {"all_day_event_ending_where_the_window_starts_is_out",
       all_day("2026-09-25", "2026-09-28"),
       days("2026-09-28", "2026-10-01"),
       {}},
      {"yearly_birthday_from_1990",
       all_day("1990-03-12", "1990-03-13", "FREQ=YEARLY"),
       days("2026-03-01", "2026-04-01"),
       {"2026-03-12/2026-03-13"}},
      {"weekly_three_day_all_day_series_with_exdate",
       with_dates(all_day("2026-10-02", "2026-10-05", "FREQ=WEEKLY;COUNT=3"), {"2026-10-09"}, {}),
       days("2026-09-28", "2026-11-09"),
       {"2026-10-02/2026-10-05", "2026-10-16/2026-10-19"}},
  };
  // COUNT takes in excluded dates: the all-day series counts 2, 9 and 16 October, loses the 9th,
  // and does not run on to the 23rd. It also counts from the series start: ten weeks from 5
  // January end on 9 March, so the March window holds just the ninth and tenth. An extra date
  // takes the event's length, so 15:00 in Berlin on 14 October gives 13:00Z to 14:00Z.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spans(c.event, c.window), c.expected);
  }
}

TEST(Recurrence, WeeksStartWhereTheRuleSays) {
  // "Every other week" rules as calendar providers write them (WKST=SU and
  // others); the expected starts are python-dateutil's for the same rules.
  struct Case {
    EventRecord event;
    std::vector<std::string> starts;
  };
  // The first eleven characters are the date with its T, so the event ends at 23:00 on its start
  // day. The start is copied into the call, not moved, because the same call also reads it for the
  // end and arguments have no fixed order of evaluation.
  auto floating = [](std::string start, std::string rrule) {
    return timed(start, start.substr(0, 11) + "23:00:00", "", std::move(rrule));
  };
  // 13 October 2026 is a Tuesday. With WKST=SU its week runs from Sunday the 11th to Saturday the
  // 17th, so the next week that counts starts on Sunday the 25th, and then comes Tuesday the 27th.
  // Weeks starting on Monday would put Sunday the 18th into the first week and make it the second
  // start.
  const std::vector<Case> cases{
      {floating("2028-08-31T00:00:00", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;COUNT=4;WKST=SA"),
       {"2028-08-31T00:00:00", "2028-09-11T00:00:00", "2028-09-14T00:00:00", "2028-09-25T00:00:00"}},
      {floating("2026-10-13T09:00:00", "FREQ=WEEKLY;WKST=SU;INTERVAL=2;BYDAY=TU,SU;COUNT=5"),
       {"2026-10-13T09:00:00", "2026-10-25T09:00:00", "2026-10-27T09:00:00", "2026-11-08T09:00:00",
        "2026-11-10T09:00:00"}},
      {floating("2026-10-16T09:30:00", "FREQ=WEEKLY;INTERVAL=3;BYDAY=FR,MO;WKST=TH;UNTIL=20261201T000000"),
       {"2026-10-16T09:30:00", "2026-10-19T09:30:00", "2026-11-06T09:30:00", "2026-11-09T09:30:00",
        "2026-11-27T09:30:00", "2026-11-30T09:30:00"}},
  };
  for (const auto &c : cases) {
    auto found = expand(c.event, days("2026-01-01", "2029-01-01"), date::locate_zone("UTC"));
    ASSERT_TRUE(found.ok()) << c.event.rrule;
    std::vector<std::string> starts;
    for (const auto &o : *found) starts.push_back(o.recurrence_id);
    EXPECT_EQ(starts, c.starts) << c.event.rrule;
  }
}

TEST(Recurrence, OverriddenOccurrencesAreLeftToTheirOverride) {
  auto series = timed("2026-10-05T09:00:00", "2026-10-05T10:00:00", "Europe/Berlin", "FREQ=DAILY;COUNT=3");
  // The set names occurrences by their wall start in the event's zone. 6 October is skipped but
  // still uses up one of the three counts, so the series ends on the 7th.
  EXPECT_EQ(spans(series, days("2026-10-01", "2026-11-01"), {"2026-10-06T09:00:00"}),
            (std::vector<std::string>{"20261005T070000Z/20261005T080000Z", "20261007T070000Z/20261007T080000Z"}));

  Occurrence occurrence{.recurrence_id = "2026-10-06T09:00:00", .all_day = false};
  occurrence.start = to_utc(*parse_wall("2026-10-06T09:00:00"), date::locate_zone("Europe/Berlin"));
  // The event id is followed by the start in compact UTC, not by the wall time of the recurrence
  // id: 09:00 in Berlin on 6 October is still summer time and becomes 070000Z.
  EXPECT_EQ(occurrence_event_id("abc", occurrence), "abc_20261006T070000Z");
}

TEST(Recurrence, RulesAreValidatedWithSentencesAUserCanActOn) {
  const std::pair<std::string, std::string> refused[] = {
      {"FREQ=HOURLY", "Events can repeat daily, weekly, monthly or yearly, not “HOURLY”."},
      {"FREQ=FORTNIGHTLY", "The repeat rule’s frequency “FORTNIGHTLY” isn’t one Plumdial knows."},
      {"INTERVAL=2", "The repeat rule doesn’t say how often the event repeats."},
      {"FREQ=WEEKLY;INTERVAL=x", "The repeat interval must be a whole number from 1 to 1000."},
      {"FREQ=WEEKLY;INTERVAL=0", "The repeat interval must be a whole number from 1 to 1000."},
      {"FREQ=DAILY;COUNT=abc", "The number of repeats must be a whole number from 1 to 10000."},
      {"FREQ=DAILY;UNTIL=tomorrow", "The repeat rule’s end date “tomorrow” isn’t a date."},
      {"FREQ=DAILY;COUNT=3;UNTIL=20261001", "The repeat rule can end after a number of times or on a date, not both."},
      {"FREQ=WEEKLY;BYDAY=MO,XX", "The repeat rule’s weekdays “MO,XX” aren’t valid."},
      {"FREQ=MONTHLY;BYMONTHDAY=32", "The repeat rule’s days of the month aren’t valid."},
      {"FREQ=WEEKLY;COLOUR=RED", "The repeat rule has a part Plumdial doesn’t know: “COLOUR”."},
  };
  for (const auto &[rule, sentence] : refused) EXPECT_EQ(rule_problem(rule).value_or("accepted"), sentence) << rule;

  for (const auto *rule :
       {"FREQ=WEEKLY;BYDAY=MO,WE;WKST=MO", "RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=12",
        "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=12;UNTIL=20300101T000000Z", "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=2"}) {
    EXPECT_EQ(rule_problem(rule), std::nullopt) << rule;
  }
  // A stored rule that slipped past validation fails the expansion, not the process.
  EXPECT_FALSE(expand(timed("2026-10-05T09:00:00", "2026-10-05T10:00:00", "UTC", "FREQ=SECONDLY"),
                      days("2026-10-01", "2026-11-01"), date::locate_zone("UTC")));
}

TEST(FeedRange, HoldsTheMonthGridAndTheNextEightDays) {
  // The range starts on the Monday on or before the first of the month and runs six weeks, or to
  // eight days after the asked day if that is later; the end is exclusive. For 14 October 2026
  // that is 28 September plus 42 days, 9 November. For 30 November the grid from 26 October ends
  // on 7 December, but eight days on is 8 December, so that wins.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"2026-10-14", "2026-09-28", "2026-11-09"}, {"2026-11-02", "2026-10-26", "2026-12-07"},
      {"2026-11-30", "2026-10-26", "2026-12-08"}, // the eight days reach past the grid
      {"2026-06-01", "2026-06-01", "2026-07-13"}, // the month starts on a Monday
      {"2027-02-28", "2027-02-01", "2027-03-15"},
  };
  for (const auto &[day, from, to] : cases) {
    auto range = feed_range(*parse_date(day));
    EXPECT_EQ(format_date(range.from), from) << day;
    EXPECT_EQ(format_date(range.to), to) << day;
  }
}

TEST(Dates, OnlyRealCalendarDatesParse) {
  // The list mixes well-formed dates that don't exist, wrong widths or separators, and text
  // trailing a good date; a parser that reads just the first ten characters would let
  // 2026-10-14T00:00 through.
  for (const auto *bad : {"2026-02-30", "2026-13-01", "26-10-14", "2026-10-1", "2026/10/14", "", "2026-10-14T00:00",
                          "tomorrow", "2026-10-1x"}) {
    EXPECT_FALSE(parse_date(bad)) << bad;
  }
  EXPECT_TRUE(parse_date("2028-02-29"));
}

TEST(Recurrence, TheLastStartOfASeriesIsKnownWhenItEnds) {
  auto with_rdates = timed("2026-01-05T09:00:00", "2026-01-05T10:00:00", "Europe/Berlin", "FREQ=DAILY;COUNT=3");
  // Extra dates need not be in order and may lie before the start. The latest of them, 1 March, is
  // the answer, though it is listed first and the counted days end on 7 January.
  with_rdates.rdates = {"2026-03-01T09:00:00", "2025-12-01T09:00:00"};
  struct Case {
    const char *name;
    EventRecord event;
    std::optional<std::string> last; // a wall time, or nothing when the series runs on
  };
  // After a COUNT the answer is an exact start: the 31st four times is January, March, May and
  // July, and 29 February five times reaches 2036. After an UNTIL it is an upper bound.
  // UNTIL=20260301 gives midnight at the end of that day, although the last Monday before it is 23
  // February; 08:00Z becomes 22:00, as read in a zone fourteen hours ahead.
  const std::vector<Case> cases{
      {"a single event", timed("2026-01-05T09:00:00", "2026-01-05T10:00:00", "Europe/Berlin"), "2026-01-05T09:00:00"},
      {"three days", timed("2026-01-05T09:00:00", "2026-01-05T10:00:00", "Europe/Berlin", "FREQ=DAILY;COUNT=3"),
       "2026-01-07T09:00:00"},
      {"every other week from Sunday, five times",
       timed("2026-01-04T09:00:00", "2026-01-04T10:00:00", "Europe/Berlin", "FREQ=WEEKLY;INTERVAL=2;WKST=SU;COUNT=5"),
       "2026-03-01T09:00:00"},
      {"monthly on the 31st, four times",
       timed("2026-01-31T09:00:00", "2026-01-31T10:00:00", "Europe/Berlin", "FREQ=MONTHLY;COUNT=4"),
       "2026-07-31T09:00:00"},
      {"extra dates after the count", with_rdates, "2026-03-01T09:00:00"},
      {"until a date: the end of that day",
       timed("2026-01-05T09:00:00", "2026-01-05T10:00:00", "Europe/Berlin", "FREQ=WEEKLY;UNTIL=20260301"),
       "2026-03-02T00:00:00"},
      {"until a UTC time: as late as any zone reads it",
       timed("2026-01-05T09:00:00", "2026-01-05T10:00:00", "Europe/Berlin", "FREQ=DAILY;UNTIL=20260110T080000Z"),
       "2026-01-10T22:00:00"},
      {"for ever", timed("2026-01-05T09:00:00", "2026-01-05T10:00:00", "Europe/Berlin", "FREQ=YEARLY"), std::nullopt},
      {"all day, five years", all_day("2020-02-29", "2020-03-01", "FREQ=YEARLY;COUNT=5"), "2036-02-29T00:00:00"},
      {"a rule that can't be read", timed("2026-01-05T09:00:00", "2026-01-05T10:00:00", "Europe/Berlin", "FREQ=HOURLY"),
       std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto last = last_start(c.event);
    // A series without end and a rule that can't be read both give nothing, so a caller must not
    // take nothing to mean that the series is over.
    if (!c.last) {
      EXPECT_FALSE(last);
    } else {
      ASSERT_TRUE(last);
      EXPECT_EQ(format_wall(*last), *c.last);
    }
  }
}

// The feed passes over series that ended long before its range, and only those:
// the range a series last touched still shows it, however often it was asked.
TEST(Recurrence, TheFeedPassesOverOnlySeriesThatEndedBeforeItsRange) {
  // One memo serves the whole test, so answers kept from one range are at hand when another is
  // asked.
  SeriesMemo ends;
  // Ten Mondays from 7 March end on 9 May 2016, the very day asked for below.
  auto finished = timed("2016-03-07T09:00:00", "2016-03-07T10:00:00", "Europe/Berlin", "FREQ=WEEKLY;COUNT=10");
  finished.id = "finished";
  auto running = timed("2016-03-07T12:00:00", "2016-03-07T13:00:00", "Europe/Berlin", "FREQ=WEEKLY;BYDAY=MO");
  running.id = "running";
  // Its wall time is the evening before the range; in UTC it is inside.
  auto late_night = timed("2016-04-24T20:00:00", "2016-04-24T21:00:00", "Etc/GMT+12", "FREQ=DAILY;COUNT=1");
  // Etc/GMT+12 is twelve hours behind UTC, as the sign in these zone names is reversed: 20:00 on
  // 24 April is 08:00Z on the 25th, the Monday on which the range for 9 May 2016 starts.
  late_night.id = "late";
  const auto feed_titles = [&](const char *date) {
    FeedInput input{.user_email = "",
                    .accounts = {},
                    .calendars = {CalendarEvents{CalendarRecord{.id = "c", .account_id = "a"},
                                                 std::vector<EventRecord>{finished, running, late_night}}},
                    .errors = {},
                    .range = feed_range(*parse_date(date)),
                    .floating = date::locate_zone("UTC"),
                    .series_memo = &ends};
    const auto feed = build_feed(input);
    // A series that failed to expand could be absent as well, so the errors are checked before
    // absence is taken to mean passed over.
    EXPECT_EQ(feed["errors"], nlohmann::json::array());
    std::vector<std::string> ids;
    for (const auto &e : feed["events"]) ids.push_back(e["googleEventId"].get<std::string>().substr(0, 4));
    // std::unique drops just neighbouring duplicates, so the ids of a weekly series have to be
    // sorted together first.
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  };
  // The second pass asks for 2016 again after 2026 has passed over two of the series; what the
  // memo learned there must not hide them here.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(feed_titles("2016-05-09"), (std::vector<std::string>{"fini", "late", "runn"}));
    EXPECT_EQ(feed_titles("2026-10-14"), (std::vector<std::string>{"runn"}));
  }
}

// A remembered expansion is used only for the very same series and window:
// every part expand() reads, changed on its own, gives what a fresh
// expansion gives.
TEST(Recurrence, ARememberedExpansionFollowsEveryChange) {
  const auto berlin = date::locate_zone("Europe/Berlin");
  const auto base = timed("2026-10-05T09:00:00", "2026-10-05T10:00:00", "Europe/Berlin", "FREQ=WEEKLY;BYDAY=MO,WE");
  const Window october = days("2026-10-01", "2026-11-01");
  struct Change {
    const char *name;
    std::function<void(EventRecord &)> edit;
    Window window;
    std::set<std::string> overridden;
  };
  // Entries edit their own copy of the base, so they differ from the first one by the named part;
  // all day also needs dates in place of wall times. The dates are ones that show: 7 and 12
  // October 2026 are a Wednesday and a Monday of the series, and the 10th is a Saturday it doesn't
  // otherwise reach.
  const std::vector<Change> changes{
      {"nothing", [](EventRecord &) {}, october, {}},
      {"an exception", [](EventRecord &e) { e.exdates = {"2026-10-07T09:00:00"}; }, october, {}},
      {"the rule", [](EventRecord &e) { e.rrule = "FREQ=DAILY;COUNT=4"; }, october, {}},
      {"the start", [](EventRecord &e) { e.start = "2026-10-05T11:00:00"; }, october, {}},
      {"the end", [](EventRecord &e) { e.end = "2026-10-05T12:00:00"; }, october, {}},
      {"the zone", [](EventRecord &e) { e.zone = "America/New_York"; }, october, {}},
      {"an extra date", [](EventRecord &e) { e.rdates = {"2026-10-10T09:00:00"}; }, october, {}},
      {"an override", [](EventRecord &) {}, october, {"2026-10-12T09:00:00"}},
      {"the window", [](EventRecord &) {}, days("2026-11-01", "2026-12-01"), {}},
      {"all day",
       [](EventRecord &e) {
         e.all_day = true;
         e.start = "2026-10-05";
         e.end = "2026-10-06";
       },
       october,
       {}},
  };
  // One memo and one key serve all the changes: a memo that compared too few of the parts would
  // hand back the expansion of the change before.
  SeriesMemo memo;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto &change : changes) {
      SCOPED_TRACE(change.name);
      auto event = base;
      change.edit(event);
      auto remembered = memo.occurrences("a|c|ev", event, change.window, berlin, change.overridden);
      auto fresh = expand(event, change.window, berlin, change.overridden);
      ASSERT_TRUE(remembered.ok() && fresh.ok());
      const auto &kept = remembered->occurrences;
      ASSERT_EQ(kept.size(), fresh->size());
      for (std::size_t i = 0; i < fresh->size(); ++i) {
        EXPECT_EQ(kept[i].recurrence_id, (*fresh)[i].recurrence_id);
        EXPECT_EQ(kept[i].start, (*fresh)[i].start);
        EXPECT_EQ(kept[i].end, (*fresh)[i].end);
        EXPECT_EQ(kept[i].start_day, (*fresh)[i].start_day);
      }
    }
  }
}

} // namespace
} // namespace plumdial::calendar
