// The slot function against the rules it follows: a table of the cases that
// go wrong in booking tools (buffers, notice, expiry, the daily limit on the
// days of the link's zone, nights the clocks change), and generated links
// checked against a brute-force model that looks at every minute of the
// range and reads local days through the C library's own zone reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "booking/slots.hpp"

namespace plumdial::booking {
namespace {

using namespace std::chrono_literals;
using calendar::Instant;

// For literals in this file only: the parsed result is used without a check, so the text must be a
// valid time. The floor brings it to the whole seconds of an Instant.
Instant at(const char *text) { return date::floor<std::chrono::seconds>(*parse_instant(text)); }

// Sixteen characters keep the text up to the minute, as in "2026-10-14T07:00". The table thus
// compares starts alone; the ends are compared in the generated test.
std::vector<std::string> starts(const std::vector<Range> &slots) {
  std::vector<std::string> out;
  for (const auto &slot : slots) out.push_back(instant_text(slot.start).substr(0, 16));
  return out;
}

// busy blocks time, while booked feeds only the daily limit. A start listed in booked alone
// doesn't take its own slot away.
struct Case {
  const char *name;
  SlotRules rules;
  std::vector<Range> busy;
  std::vector<Instant> booked;
  const char *now;
  std::vector<std::string> expected;
};

// Notice is set to zero because the default of 120 minutes would remove early slots from rows
// about other rules. Duration stays at 30 minutes, without buffers, limit or expiry.
SlotRules berlin(std::vector<Window> windows) {
  SlotRules rules;
  rules.windows = std::move(windows);
  rules.notice = 0min;
  rules.zone = calendar::find_zone("Europe/Berlin");
  return rules;
}

TEST(ComputeSlots, FollowsEachRule) {
  const Window morning{at("2026-10-14T07:00:00Z"), at("2026-10-14T09:00:00Z")}; // 09:00–11:00 in Berlin
  // Named after Berlin time: 08:00 UTC is 10:00 there. A buffer after of 15 minutes grows it to
  // 07:45–08:30, which also takes the 07:30 slot; a buffer before grows it to 08:00–08:45, which
  // takes the 08:30 slot instead.
  const Range ten{at("2026-10-14T08:00:00Z"), at("2026-10-14T08:30:00Z")};
  // Builds new rules on each call, so a change made for one row can't reach the next.
  auto with = [&](auto change) {
    auto rules = berlin({morning});
    change(rules);
    return rules;
  };
  const std::vector<Case> cases = {
      {"free window gives every step",
       berlin({morning}),
       {},
       {},
       "2026-10-14T00:00:00Z",
       {"2026-10-14T07:00", "2026-10-14T07:30", "2026-10-14T08:00", "2026-10-14T08:30"}},
      {"busy half hour is skipped, its edges stay free",
       berlin({morning}),
       {ten},
       {},
       "2026-10-14T00:00:00Z",
       {"2026-10-14T07:00", "2026-10-14T07:30", "2026-10-14T08:30"}},
      {"buffer after blocks the slot ending at the busy start",
       with([](SlotRules &r) { r.buffer_after = 15min; }),
       {ten},
       {},
       "2026-10-14T00:00:00Z",
       {"2026-10-14T07:00", "2026-10-14T08:30"}},
      {"buffer before blocks the slot starting at the busy end",
       with([](SlotRules &r) { r.buffer_before = 15min; }),
       {ten},
       {},
       "2026-10-14T00:00:00Z",
       {"2026-10-14T07:00", "2026-10-14T07:30"}},
      {"minimum notice",
       with([](SlotRules &r) { r.notice = 120min; }),
       {},
       {},
       "2026-10-14T06:00:00Z",
       {"2026-10-14T08:00", "2026-10-14T08:30"}},
      {"nothing at or after the expiry",
       with([](SlotRules &r) { r.expires_at = at("2026-10-14T08:00:00Z"); }),
       {},
       {},
       "2026-10-14T00:00:00Z",
       {"2026-10-14T07:00", "2026-10-14T07:30"}},
      {"hour steps",
       with([](SlotRules &r) { r.duration = 60min; }),
       {},
       {},
       "2026-10-14T00:00:00Z",
       {"2026-10-14T07:00", "2026-10-14T08:00"}},
      {"window shorter than the duration",
       berlin({{at("2026-10-14T07:00:00Z"), at("2026-10-14T07:20:00Z")}}),
       {},
       {},
       "2026-10-14T00:00:00Z",
       {}},
      {"a booking at 00:30 in Berlin (22:30 UTC the day before) fills that Berlin day",
       with([](SlotRules &r) { r.max_per_day = 1; }),
       {},
       {at("2026-10-13T22:30:00Z")},
       "2026-10-13T00:00:00Z",
       {}},
      {"a booking at 23:30 in Berlin the day before leaves the day open",
       with([](SlotRules &r) { r.max_per_day = 1; }),
       {},
       {at("2026-10-13T21:30:00Z")},
       "2026-10-13T00:00:00Z",
       {"2026-10-14T07:00", "2026-10-14T07:30", "2026-10-14T08:00", "2026-10-14T08:30"}},
      // 25 October 2026: Berlin's clocks go back at 03:00 CEST; the day has 25 hours.
      {"the 25-hour day counts as one day: 23:30 CET fills it, midnight after is the next day",
       [&] {
         // Berlin's 25 October runs from 22:00 UTC on the 24th to 23:00 UTC on the 25th. The
         // booking at 22:30 UTC is 23:30 CET, still that day, so it fills the first window's day,
         // 24 and a half hours after its midnight. The second window opens at midnight of the 26th
         // and stays free. Counting 24 hours a day would put the booking on the wrong side.
         auto rules = berlin({{at("2026-10-24T22:00:00Z"), at("2026-10-24T23:00:00Z")},
                              {at("2026-10-25T23:00:00Z"), at("2026-10-26T00:00:00Z")}});
         rules.duration = 60min;
         rules.max_per_day = 1;
         return rules;
       }(),
       {},
       {at("2026-10-25T22:30:00Z")},
       "2026-10-20T00:00:00Z",
       {"2026-10-25T23:00"}},
      {"a window through the repeated hour steps by elapsed time",
       berlin({{at("2026-10-25T00:00:00Z"), at("2026-10-25T02:00:00Z")}}),
       {},
       {},
       "2026-10-20T00:00:00Z",
       {"2026-10-25T00:00", "2026-10-25T00:30", "2026-10-25T01:00", "2026-10-25T01:30"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(starts(compute_slots(c.rules, c.busy, c.booked, at(c.now))), c.expected) << c.name;
  }
}

// The model: every minute of the range, every rule on its own, local days
// from localtime_r under TZ (glibc's reader of the same zone files, written
// apart from date/tz).
class LocalDays {
public:
  // TZ belongs to the whole process, so only one zone can be in force at a time and no other
  // thread should read local time meanwhile. tzset is called because localtime_r need not notice a
  // changed TZ by itself.
  explicit LocalDays(const char *zone) {
    // Copied into a string, since the setenv below may invalidate the pointer. An empty optional
    // means TZ was not set, which differs from set but empty.
    if (const char *old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalDays() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A key for comparing days, not a count of days. 25 October 2026 has tm_yday 297 and gives
  // 2026297; tm_yday stays below 1000, so two years can't share a key.
  long day(std::int64_t seconds) const {
    const std::time_t t = seconds;
    std::tm local{};
    localtime_r(&t, &local);
    return (local.tm_year + 1900L) * 1000 + local.tm_yday;
  }

private:
  std::optional<std::string> saved_;
};

// Works in whole minutes, so every instant passed in must lie on a minute. It doesn't read
// rules.zone: days must be built for the same zone and still be alive. Only starts from from up
// to, but not including, to are looked at.
std::vector<Range> model(const SlotRules &rules, const std::vector<Range> &busy, const std::vector<Instant> &booked,
                         Instant now, Instant from, Instant to, const LocalDays &days) {
  const auto minute = [](Instant t) { return t.time_since_epoch().count() / 60; };
  const auto D = rules.duration.count();
  const auto busy_at = [&](std::int64_t m) {
    for (const auto &b : busy) {
      if (minute(b.start) <= m && m < minute(b.end)) return true;
    }
    return false;
  };
  std::vector<Range> out;
  for (auto m = minute(from); m < minute(to); ++m) {
    bool starts_here = false;
    for (const auto &w : rules.windows) {
      // With a window from minute 600 to 700 and D = 30, minutes 600, 630 and 660 pass; 690 is on
      // a step but would end at 720.
      if (minute(w.start) <= m && m + D <= minute(w.end) && (m - minute(w.start)) % D == 0) starts_here = true;
    }
    if (!starts_here) continue;
    if (m < minute(now) + rules.notice.count()) continue;
    if (rules.expires_at && m >= minute(*rules.expires_at)) continue;
    bool clear = true;
    // Widens the appointment by the buffers, where compute_slots widens the busy ranges. The two
    // must agree, and doing it the other way round keeps one mistake from hiding in both.
    for (auto x = m - rules.buffer_before.count(); x < m + D + rules.buffer_after.count() && clear; ++x) {
      clear = !busy_at(x);
    }
    if (!clear) continue;
    if (rules.max_per_day) {
      int same = 0;
      for (const auto &b : booked) same += days.day(b.time_since_epoch().count()) == days.day(m * 60) ? 1 : 0;
      if (same >= *rules.max_per_day) continue;
    }
    out.push_back({Instant(std::chrono::minutes(m)), Instant(std::chrono::minutes(m + D))});
  }
  return out;
}

struct Transition {
  const char *zone;
  const char *at; // a change of the zone's offset in 2026
};

TEST(ComputeSlots, GeneratedLinksAgreeWithTheMinuteByMinuteModel) {
  const std::vector<Transition> transitions = {
      {"Europe/Berlin", "2026-03-29T01:00:00Z"},    {"Europe/Berlin", "2026-10-25T01:00:00Z"},
      {"America/New_York", "2026-03-08T07:00:00Z"}, {"America/New_York", "2026-11-01T06:00:00Z"},
      {"Australia/Sydney", "2026-04-04T16:00:00Z"}, {"Australia/Sydney", "2026-10-03T16:00:00Z"},
      {"Pacific/Chatham", "2026-04-04T14:00:00Z"},  {"Pacific/Chatham", "2026-09-26T14:00:00Z"},
      {"Asia/Kolkata", "2026-06-01T00:00:00Z"},     {"America/Los_Angeles", "2026-11-01T09:00:00Z"},
  };
  const char *asked = std::getenv("PLUMDIAL_SLOT_CASES");
  const int cases = asked ? std::atoi(asked) : 10000;
  // The fixed seed lets a reported case number be run again with the same library. The cases share
  // one stream, so adding or removing a pick changes every case after it.
  std::mt19937_64 random(20270103);
  // Both ends are included: pick(0, 1) is a coin toss and pick(0, 2) == 0 is true about one time
  // in three.
  const auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  int mismatches = 0, slots_seen = 0;
  for (int n = 0; n < cases; ++n) {
    const auto &t = transitions[static_cast<std::size_t>(n) % transitions.size()];
    const LocalDays days(t.zone);
    // The four days begin at most three days before the listed instant, so it always falls inside
    // them with at least a day to follow.
    const Instant from = at(t.at) - std::chrono::minutes(pick(0, 3 * 1440));
    const Instant to = from + std::chrono::minutes(4 * 1440);
    SlotRules rules;
    rules.zone = calendar::find_zone(t.zone);
    rules.duration = std::chrono::minutes(15 * pick(1, 4));
    rules.buffer_before = std::chrono::minutes(pick(0, 2) == 0 ? pick(0, 45) : 0);
    rules.buffer_after = std::chrono::minutes(pick(0, 2) == 0 ? pick(0, 45) : 0);
    rules.notice = std::chrono::minutes(pick(0, 1) ? pick(0, 600) : 0);
    if (pick(0, 1)) rules.max_per_day = static_cast<int>(pick(1, 3));
    if (pick(0, 3) == 0) rules.expires_at = from + std::chrono::minutes(pick(0, 4 * 1440));
    Instant cursor = from;
    for (int w = static_cast<int>(pick(1, 6)); w > 0; --w) {
      const Instant start = cursor + std::chrono::minutes(pick(0, 600));
      // The shortest length is ten minutes under the duration, so some windows hold no slot at
      // all.
      const Instant end = start + std::chrono::minutes(pick(rules.duration.count() - 10, 1440));
      // The model looks no further than to, so a window past it would give slots only
      // compute_slots could find.
      if (end > to) break;
      rules.windows.push_back({start, end});
      // The cursor never moves back, which keeps the windows sorted and apart, as compute_slots
      // requires. Half the time no extra gap is added, so windows may touch.
      cursor = end + std::chrono::minutes(pick(0, 1) * pick(0, 120));
    }
    std::vector<Range> busy;
    for (int b = static_cast<int>(pick(0, 8)); b > 0; --b) {
      // Drawn without order, so ranges can overlap or run past to, which compute_slots has to sort
      // and merge.
      const Instant start = from + std::chrono::minutes(pick(0, 4 * 1440));
      busy.push_back({start, start + std::chrono::minutes(pick(5, 300))});
    }
    std::vector<Instant> booked;
    for (int b = static_cast<int>(pick(0, 4)); b > 0; --b) booked.push_back(from + std::chrono::minutes(pick(0, 5760)));
    // From ten hours before the range to a day into it, so now and the notice often cut through
    // the windows.
    const Instant now = from + std::chrono::minutes(pick(-600, 1440));

    const auto fast = compute_slots(rules, busy, booked, now);
    const auto slow = model(rules, busy, booked, now, from, to, days);
    slots_seen += static_cast<int>(slow.size());
    if (fast != slow) {
      ++mismatches;
      // Only the first three mismatches are described, though all are counted; ADD_FAILURE lets
      // the loop go on.
      if (mismatches <= 3) {
        ADD_FAILURE() << "case " << n << " in " << t.zone << ": fast " << fast.size() << " slots, model "
                      << slow.size();
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Two empty answers agree too, so this asks for more than one slot a case on average. If
  // PLUMDIAL_SLOT_CASES reads as 0, nothing runs and 0 > 0 fails.
  EXPECT_GT(slots_seen, cases); // the cases offer slots at all
  std::printf("slot cases: %d, slots compared: %d, mismatches: %d\n", cases, slots_seen, mismatches);
}

} // namespace
} // namespace plumdial::booking
