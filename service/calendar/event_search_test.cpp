// How typed text becomes what the index is asked: words, literal FTS5
// strings, escaped LIKE patterns; and the occurrence a series is found as.
#include "calendar/event_search.hpp"

#include <gtest/gtest.h>

namespace plumdial::calendar::search {
namespace {

TEST(EventSearchTerms, QueriesBecomeFoldedWordsLongestFirst) {
  struct Case {
    std::string query;
    std::string whole;
    std::vector<std::string> words;
  };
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
  EXPECT_EQ(fts_phrase("say\"hi\""), "\"say\"\"hi\"\"\"");
  EXPECT_EQ(fts_phrase("*"), "\"*\"");
  EXPECT_EQ(like_pattern("100%"), "%100\\%%");
  EXPECT_EQ(like_pattern("a_b\\c"), "%a\\_b\\\\c%");
  EXPECT_EQ(characters("東京"), 2u);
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
  const std::vector<Case> cases{
      {{"review"}, true},          {{"room", "numbers"}, true}, {{"dana", "budget"}, true}, {{"cfo@"}, true},
      {{"lee", "missing"}, false}, {{"review room"}, false},    {{"com dana"}, true},       {{"4"}, true}};
  for (const auto &c : cases) {
    EXPECT_EQ(matches(c.words, e), c.found) << c.words.front();
  }
  const auto terms = terms_of("budget review");
  EXPECT_EQ(title_rank(terms, "Budget Review"), 0);
  EXPECT_EQ(title_rank(terms, "budget review notes"), 1);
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
  const auto anchor = to_utc(Wall{Days{date::year{2026} / 10 / 14}.time_since_epoch()}, berlin);
  auto near = nearest_occurrence(daily, anchor, berlin, {});
  ASSERT_TRUE(near);
  EXPECT_EQ(format_instant(near->start, berlin), "2026-10-14T08:00:00+02:00");
  // Overridden, the nearest is the day before (16 h away) rather than the day after.
  near = nearest_occurrence(daily, anchor, berlin, {"2026-10-14T08:00:00"});
  ASSERT_TRUE(near);
  EXPECT_EQ(format_instant(near->start, berlin), "2026-10-13T08:00:00+02:00");

  // A series long over is found as its last occurrence.
  EventRecord ended = daily;
  ended.rrule = "FREQ=YEARLY;COUNT=3";
  near = nearest_occurrence(ended, anchor, berlin, {});
  ASSERT_TRUE(near);
  EXPECT_EQ(format_instant(near->start, berlin), "2003-01-01T08:00:00+01:00");

  EventRecord all_day;
  all_day.all_day = true;
  all_day.start = "1990-06-01";
  all_day.end = "1990-06-02";
  near = nearest_occurrence(all_day, anchor, berlin, {});
  ASSERT_TRUE(near);
  EXPECT_EQ(format_date(near->start_day), "1990-06-01");
}

} // namespace
} // namespace plumdial::calendar::search
