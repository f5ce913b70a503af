// The service's own walk of common rules against libical's, over generated
// series: random rules, zones with and without summer time, starts on the
// nights the clocks change, windows anywhere in a decade. Both walks must give
// the same occurrences, the same cut and the same last start.
#include <random>

#include <gtest/gtest.h>

#include "calendar/recurrence.hpp"

namespace plumdial::calendar {
namespace {

// Puts the cut flag, the occurrences in order and a failure's message into one string, so one
// comparison covers them and prints both sides. Two walks that fail with the same message count as
// equal.
std::string describe(const Result<Expansion> &found) {
  if (!found) return "error: " + found.error().message;
  std::string out = found->cut ? "cut " : "";
  for (const auto &o : found->occurrences) {
    out += o.recurrence_id + '=' +
           (o.all_day ? format_date(o.start_day) + "/" + format_date(o.end_day)
                      : compact_utc(o.start) + "/" + compact_utc(o.end)) +
           ' ';
  }
  return out;
}

// The draws come from one engine in sequence, so adding, removing or moving a draw changes the
// series generated after it.
struct Generator {
  std::mt19937 random;
  // Gives 0 to n - 1; n must be at least 1, which also means that pick needs a list that isn't
  // empty.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T> const T &pick(const std::vector<T> &from) {
    return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
  }

  std::string weekdays() {
    static const std::vector<std::string> kDays{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    std::string out;
    // One to three days in random order, repeats allowed, so a rule may say MO,MO or FR,TU.
    for (int n = 1 + below(3); n > 0; --n) out += (out.empty() ? "" : ",") + pick(kDays);
    return out;
  }

  // Mostly what calendars write; now and then what the own walk leaves to libical.
  std::string rule(Days first, bool all_day) {
    std::string out;
    const int kind = below(3);
    if (kind == 0) out = "FREQ=DAILY";
    if (kind == 1) out = "FREQ=WEEKLY";
    if (kind == 2) out = "FREQ=MONTHLY";
    if (chance(40)) out += ";INTERVAL=" + std::to_string(1 + below(4));
    const std::string own_day = std::vector<std::string>{
        "MO", "TU", "WE", "TH", "FR", "SA", "SU"}[static_cast<std::size_t>(date::weekday{first}.iso_encoding() - 1)];
    // Three times in ten the start's own weekday isn't added, so the first start may fall on a day
    // the rule doesn't name.
    if (kind != 2 && chance(60)) out += ";BYDAY=" + (chance(70) ? own_day + "," : "") + weekdays();
    if (kind == 2 && chance(60)) {
      const unsigned day = static_cast<unsigned>(date::year_month_day{first}.day());
      std::string days = chance(70) ? std::to_string(day) : "";
      for (int n = below(3); n > 0; --n) {
        // Days run from 1 to 31 or from -1 to -31, so some months lack the day asked for.
        const int d = chance(30) ? -(1 + below(31)) : 1 + below(31);
        days += (days.empty() ? "" : ",") + std::to_string(d);
      }
      // With neither the start's day nor a drawn one, the part would have no value; -1 makes it
      // the last day of the month.
      if (days.empty()) days = "-1";
      out += ";BYMONTHDAY=" + days;
    }
    if (kind == 2 && chance(10)) out += ";BYDAY=" + weekdays(); // left to libical
    if (chance(25)) out += ";WKST=" + pick(std::vector<std::string>{"MO", "SU", "SA", "TU"});
    // The third outcome adds no end, so the series runs on. An UNTIL may lie on the first day,
    // where 090000Z can come before the start itself.
    const int end = below(3);
    if (end == 0) out += ";COUNT=" + std::to_string(1 + below(chance(20) ? 400 : 40));
    if (end == 1) {
      const Days until = first + date::days{below(900)};
      out += ";UNTIL=" + (all_day ? date::format("%Y%m%d", until)
                                  : date::format("%Y%m%dT", until) + (chance(50) ? "090000Z" : "235959"));
    }
    return out;
  }
};

TEST(RecurrenceWalk, OwnWalkOfCommonRulesMatchesLibical) {
  Generator g{std::mt19937(20260314)};
  const std::vector<std::string> zones{"Europe/Berlin",     "America/New_York", "Australia/Sydney", "Asia/Tokyo",
                                       "America/Sao_Paulo", "Pacific/Chatham",  "Europe/London",    ""};
  // Nights the clocks change in one zone or another, and ordinary days.
  const std::vector<std::string> days{"2026-03-29", "2026-03-08", "2026-10-25", "2026-11-01", "2026-04-05",
                                      "2026-10-04", "2024-02-29", "2025-01-31", "2026-05-30", "2027-12-31"};
  const auto *floating = date::locate_zone("America/Los_Angeles");
  int own = 0, cases = 0;
  for (int i = 0; i < 1500; ++i) {
    const bool all_day = g.chance(20);
    const Days first = *parse_date(g.pick(days)) + date::days{g.chance(50) ? 0 : g.below(400) - 200};
    EventRecord e;
    e.id = e.uid = "series";
    e.all_day = all_day;
    if (all_day) {
      e.start = format_date(first);
      e.end = format_date(first + date::days{1 + g.below(3)});
    } else {
      const int minutes = g.chance(40) ? 150 : g.below(24 * 60); // 02:30: inside a gap or a repeated hour
      const Wall start = Wall{first} + std::chrono::minutes{minutes};
      e.start = format_wall(start);
      e.end = format_wall(start + std::chrono::minutes{15 * (1 + g.below(12))});
      e.zone = g.pick(zones);
      e.start_later = g.chance(10);
    }
    e.rrule = g.rule(first, all_day);
    if (g.chance(30))
      e.exdates.push_back(all_day ? format_date(first + date::days{7})
                                  : format_wall(*parse_wall(e.start) + date::days{7}));
    // The window opens between 100 days before the first start and 1099 days after it, so it can
    // close before the series begins or open after it has ended.
    const Days from = first + date::days{g.below(1200) - 100};
    const Window window = window_of_days(from, from + date::days{42});
    ++cases;
    // walks_itself takes a wall time, so an all-day date is given midnight.
    if (walks_itself(e.rrule, *parse_wall(all_day ? e.start + "T00:00:00" : e.start))) ++own;
    const auto ours = expand_bounded(e, window, floating, {}, RuleWalker::own_where_known);
    const auto theirs = expand_bounded(e, window, floating, {}, RuleWalker::libical);
    ASSERT_EQ(describe(ours), describe(theirs))
        << e.rrule << " from " << e.start << " in “" << e.zone << "”, window " << format_date(from);
    ASSERT_EQ(last_start(e, RuleWalker::own_where_known), last_start(e, RuleWalker::libical))
        << e.rrule << " from " << e.start;
  }
  // The comparison means something only where the own walk ran.
  EXPECT_GT(own, cases / 2);
  // Some rules must also have gone to libical, or the choice between the walks was not exercised
  // both ways.
  EXPECT_LT(own, cases);
}

} // namespace
} // namespace plumdial::calendar
