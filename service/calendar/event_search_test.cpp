// How typed text becomes what the index is asked: words, literal FTS5
// strings, escaped LIKE patterns; the occurrence a series is found as; and
// when the rest of the store's hits can't be among those shown.
#include "calendar/event_search.hpp"

#include <cstdio>
#include <cstdlib>
#include <tuple>

#include <gtest/gtest.h>

#include "calendar/zones.hpp"

namespace plumdial::calendar::search {
namespace {

// The word lists are compared as vectors, so their order is checked as well as their content.
TEST(EventSearchTerms, QueriesBecomeFoldedWordsLongestFirst) {
  struct Case {
    std::string query;
    std::string whole;
    std::vector<std::string> words;
  };
  // "budget" and "review" have six characters each and keep their typed order, while "a bb CCC" is
  // turned round completely. The repeated "plan" stays three times in the whole query, which
  // titles are compared with, but is one word to look for.
  const std::vector<Case> cases{
      {"  Budget   Review ", "budget review", {"budget", "review"}},
      {"a bb CCC", "a bb ccc", {"ccc", "bb", "a"}},
      {"Plan plan PLAN", "plan plan plan", {"plan"}},
      {"\t\n ", "", {}},
      {"東京 会議室", "東京 会議室", {"会議室", "東京"}},
      {"ÄRGER", "Ärger", {"Ärger"}}, // only ASCII is folded here; the index folds the rest
  };
  for (const auto &c : cases) {
    const auto terms = terms_of(c.query);
    EXPECT_EQ(terms.query, c.whole) << c.query;
    EXPECT_EQ(terms.words, c.words) << c.query;
  }
}

TEST(EventSearchTerms, SyntaxIsQuotedOrEscapedNeverPassedOn) {
  EXPECT_EQ(fts_phrase("NEAR(a"), "\"NEAR(a\"");
  // Of the three quotes at the end, two are the doubled inner quote and the last closes the
  // phrase.
  EXPECT_EQ(fts_phrase("say\"hi\""), "\"say\"\"hi\"\"\"");
  EXPECT_EQ(fts_phrase("*"), "\"*\"");
  // The pattern is %100\%% once the C++ escapes are read: a literal percent sign, then the closing
  // wildcard.
  EXPECT_EQ(like_pattern("100%"), "%100\\%%");
  EXPECT_EQ(like_pattern("a_b\\c"), "%a\\_b\\\\c%");
  EXPECT_EQ(characters("東京"), 2u);
  // The cake takes four bytes in UTF-8 but has one lead byte, so it counts as one character.
  EXPECT_EQ(characters("🎂ab"), 3u);
}

TEST(EventSearchMatch, EveryWordSomewhereInTitleLocationNotesOrGuests) {
  EventRecord e;
  e.title = "Budget Review";
  e.location = "Room 4";
  e.description = "<b>numbers</b>";
  e.attendees = {{"cfo@example.com", "Dana Lee"}};
  struct Case {
    std::vector<std::string> words;
    bool found;
  };
  // The words are written in lower case because matches folds the event's text but not the words.
  // "review room" fails since the title and the location are searched apart, while "com dana" is
  // found across the space that guest_text puts between an address and its name.
  const std::vector<Case> cases{
      {{"review"}, true},          {{"room", "numbers"}, true}, {{"dana", "budget"}, true}, {{"cfo@"}, true},
      {{"lee", "missing"}, false}, {{"review room"}, false},    {{"com dana"}, true},       {{"4"}, true}};
  for (const auto &c : cases) {
    EXPECT_EQ(matches(c.words, e), c.found) << c.words.front();
  }
  const auto terms = terms_of("budget review");
  EXPECT_EQ(title_rank(terms, "Budget Review"), 0);
  EXPECT_EQ(title_rank(terms, "budget review notes"), 1);
  // The query is in this title but not at its start, which ranks no better than a title without
  // it.
  EXPECT_EQ(title_rank(terms, "The budget review"), 2);
}

TEST(EventSearchOccurrence, ASeriesIsFoundNearTheDateEvenYearsFromItsStart) {
  const auto *berlin = date::locate_zone("Europe/Berlin");
  EventRecord daily;
  daily.id = "d";
  daily.start = "2001-01-01T08:00:00";
  daily.end = "2001-01-01T08:30:00";
  daily.zone = "Europe/Berlin";
  daily.rrule = "FREQ=DAILY";
  // Midnight in Berlin, so the occurrence at 08:00 that day is 8 hours away, the one before it 16
  // and the one after it 32.
  const auto anchor = to_utc(Wall{Days{date::year{2026} / 10 / 14}.time_since_epoch()}, berlin);
  auto near = nearest_occurrence(daily, anchor, berlin, {});
  ASSERT_TRUE(near);
  // The series starts in winter at +01:00 but is found at +02:00: it keeps its wall clock time,
  // not its offset.
  EXPECT_EQ(format_instant(near->start, berlin), "2026-10-14T08:00:00+02:00");
  // Overridden, the nearest is the day before (16 h away) rather than the day after.
  near = nearest_occurrence(daily, anchor, berlin, {"2026-10-14T08:00:00"});
  ASSERT_TRUE(near);
  EXPECT_EQ(format_instant(near->start, berlin), "2026-10-13T08:00:00+02:00");

  // A series long over is found as its last occurrence.
  EventRecord ended = daily;
  // The three dates are 2001, 2002 and 2003. The last lies some 8,700 days before the anchor,
  // beyond the 4000-day window, so this case goes through to the widest one.
  ended.rrule = "FREQ=YEARLY;COUNT=3";
  near = nearest_occurrence(ended, anchor, berlin, {});
  ASSERT_TRUE(near);
  EXPECT_EQ(format_instant(near->start, berlin), "2003-01-01T08:00:00+01:00");

  // Over 13,000 days from the anchor, which the one wide window for single events still covers.
  EventRecord all_day;
  all_day.all_day = true;
  all_day.start = "1990-06-01";
  all_day.end = "1990-06-02";
  near = nearest_occurrence(all_day, anchor, berlin, {});
  ASSERT_TRUE(near);
  EXPECT_EQ(format_date(near->start_day), "1990-06-01");
}

TEST(EventSearchLeaders, SettledOnlyWhenNoHitStillToComeCanRankAmongTheKept) {
  using std::chrono::hours;
  struct Case {
    std::string name;
    std::vector<std::tuple<int, hours, std::string>> kept;
    Place next;
    bool settled;
  };
  // The worst hit kept here is 30 hours away, so the next single event of rank 2 settles it at 5
  // whole days (120 - 72 = 48) but not at 4 (24).
  const std::vector<std::tuple<int, hours, std::string>> two_far{{2, hours{5}, "b"}, {2, hours{30}, "a"}};
  // Where the last kept hit is 24 hours away, 4 days give exactly 24 and must stay open. In the
  // last case the hit at 5 hours pushes out the one at 30, and the same 4 days are then enough.
  const std::vector<Case> cases{
      {"fewer than kept", {{2, hours{5}, "b"}}, {2, false, 400}, false},
      {"a better rank to come", two_far, {1, false, 400}, false},
      {"a series may lie anywhere", two_far, {2, true, 400}, false},
      {"an unread day may lie anywhere", two_far, {2, false, std::nullopt}, false},
      {"within the slack", two_far, {2, false, 4}, false},
      {"as far as the last kept", {{2, hours{5}, "b"}, {2, hours{24}, "a"}}, {2, false, 4}, false},
      {"past the last kept", two_far, {2, false, 5}, true},
      {"a worse rank only", {{0, hours{900}, "b"}, {1, hours{900}, "a"}}, {2, true, std::nullopt}, true},
      {"a worse kept hit is dropped",
       {{2, hours{5}, "b"}, {2, hours{30}, "a"}, {2, hours{90}, "c"}},
       {2, false, 5},
       true},
      {"a better one replaces the last",
       {{2, hours{30}, "a"}, {1, hours{2}, "c"}, {2, hours{5}, "b"}},
       {2, false, 4},
       true},
  };
  for (const auto &c : cases) {
    Leaders leaders(2);
    for (const auto &[rank, distance, id] : c.kept) leaders.add(rank, distance, id);
    EXPECT_EQ(leaders.settled(c.next), c.settled) << c.name;
  }
  // With no places to fill, even the best place to come can't change the result.
  EXPECT_TRUE(Leaders(0).settled({0, true, std::nullopt}));
}

// The bound the early stop rests on, over the zones furthest apart (local
// mean times of the 1800s among them) and every hour of the days around.
TEST(EventSearchLeaders, ASingleEventIsNeverNearerThanItsWholeDaysLessTheSlack) {
  // Kiritimati and Pago Pago are 25 hours apart today. Manila and Sitka were further apart in
  // 1843, when each still kept the date of the other side of the Pacific.
  const std::vector<std::string> zones{"Pacific/Kiritimati", "Pacific/Pago_Pago", "Asia/Manila",
                                       "America/Sitka",      "Europe/Berlin",     "UTC"};
  struct Day {
    Days day;
    std::string text;
  };
  // Besides the old date, one is the day Berlin's clocks go forward and one an ordinary day.
  const std::vector<Day> anchors{{Days{date::year{1843} / 6 / 1}, "1843-06-01"},
                                 {Days{date::year{2026} / 3 / 29}, "2026-03-29"},
                                 {Days{date::year{2026} / 10 / 14}, "2026-10-14"}};
  int checked = 0;
  for (const auto &floating_name : zones) {
    const auto *floating = date::locate_zone(floating_name);
    for (const auto &a : anchors) {
      const auto anchor = to_utc(Wall{a.day.time_since_epoch()}, floating);
      for (const auto &zone : zones) {
        // Up to 3 days the bound is zero or less and holds by itself; the days at 4 and 5 put it
        // to the test, with at least 24 and 48 hours.
        for (int days = -5; days <= 5; ++days) {
          for (int hour = 0; hour < 24; ++hour) {
            for (bool all_day : {false, true}) {
              // An all-day event has no hour, so it is tried once per day.
              if (all_day && hour) continue;
              EventRecord e;
              e.id = "e";
              e.zone = zone;
              e.all_day = all_day;
              const Days first = a.day + date::days{days};
              char wall[32];
              // Minute 59 takes the last hour to 23:59, close to the latest a day's event can
              // start; for days before the anchor that is the nearest case.
              std::snprintf(wall, sizeof wall, "%sT%02d:59:00", format_date(first).c_str(), hour);
              e.start = all_day ? format_date(first) : std::string(wall);
              // An all-day event ends on the day after its last. A timed one gets no length, as
              // the distance is measured from its start.
              e.end = all_day ? format_date(first + date::days{1}) : e.start;
              const auto occurrence = nearest_occurrence(e, anchor, floating, {});
              ASSERT_TRUE(occurrence) << e.start << " " << zone;
              const auto start = start_of(*occurrence, floating);
              const auto distance = start < anchor ? anchor - start : start - anchor;
              EXPECT_GE(distance, std::chrono::days{std::abs(days)} - Leaders::kDaySlack)
                  << e.start << " " << zone << " from " << a.text << " " << floating_name;
              ++checked;
            }
          }
        }
      }
    }
  }
  // The loops make 6 × 3 × 6 × 11 × 25 = 29,700 checks; this fails if a change leaves them
  // skipping most of their cases.
  EXPECT_GT(checked, 10000);
}

} // namespace
} // namespace plumdial::calendar::search
