// GET /api/google/events/search through the real server and the real store:
// the ranking, series under the feed's ids, text that looks like search
// syntax, unspaced scripts, users kept apart, the index kept in step by every
// way events are written, and a generated comparison with a plain scan.
#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "api/search.hpp"
#include "auth/jwt.hpp"
#include "calendar/zones.hpp"
#include "storage/sqlite_store.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::api {
namespace {

using plumdial::testing::AuthFixture;
using plumdial::testing::kTestJwtSecret;

struct User {
  std::string id;
  std::string token;
  std::string account() const { return "local:" + id; }
};

calendar::EventRecord event(std::string id, std::string title, std::string start, std::string end = {}) {
  calendar::EventRecord e;
  e.id = std::move(id);
  e.title = std::move(title);
  e.start = std::move(start);
  e.end = end.empty() ? e.start.substr(0, 11) + "23:00:00" : std::move(end);
  e.zone = "Europe/Berlin";
  return e;
}

class Search : public ::testing::Test {
protected:
  User sign_up(const std::string &email) {
    auto session = auth_.sign_up(email);
    const std::string token = session["access_token"];
    auto claims = std::get<auth::jwt::Claims>(auth::jwt::verify(token, kTestJwtSecret, auth_.now()));
    User user{claims.subject, token};
    EXPECT_TRUE(auth_.store().ensure_local_account(user.id, email));
    return user;
  }
  httplib::Result get(const User &user, const std::string &q, const std::string &date = "2026-10-14") {
    const std::string path =
        "/api/google/events/search?" + httplib::detail::params_to_query_str({{"q", q}, {"date", date}});
    return auth_.client()->Get(path, {{"Authorization", "Bearer " + user.token}});
  }
  nlohmann::json found(const User &user, const std::string &q, const std::string &date = "2026-10-14") {
    auto reply = get(user, q, date);
    if (!reply) {
      ADD_FAILURE() << "no answer";
      return nlohmann::json::array();
    }
    EXPECT_EQ(reply->status, 200) << reply->body;
    auto body = nlohmann::json::parse(reply->body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body["events"].is_array()) << reply->body;
    return body.is_object() && body["events"].is_array() ? body["events"] : nlohmann::json::array();
  }
  std::vector<std::string> titles(const User &user, const std::string &q, const std::string &date = "2026-10-14") {
    std::vector<std::string> out;
    for (const auto &e : found(user, q, date)) out.push_back(e["title"]);
    return out;
  }
  void add(const User &user, const std::vector<calendar::EventRecord> &events) {
    auto added = auth_.store().add_events(user.id, user.account(), storage::kLocalCalendarId, events);
    ASSERT_TRUE(added.ok()) << added.error().message;
  }

  AuthFixture auth_;
};

TEST_F(Search, TitlesThatAreOrBeginWithTheQueryComeFirstThenTheNearestInTime) {
  auto ann = sign_up("ann@example.com");
  auto guest_of = [](calendar::EventRecord e, std::string email, std::string name) {
    e.attendees.push_back({std::move(email), std::move(name)});
    return e;
  };
  auto with = [](calendar::EventRecord e, std::string location, std::string notes) {
    e.location = std::move(location);
    e.description = std::move(notes);
    return e;
  };
  add(ann, {
               event("far-contains", "Budget review", "2026-10-15T09:00:00"),
               event("near-contains", "Quarterly review", "2026-10-14T09:00:00"),
               event("far-prefix", "Review of Q3", "2030-01-01T09:00:00"),
               event("near-prefix", "review prep", "2026-10-13T09:00:00"),
               event("exact-old", "REVIEW", "2019-05-05T09:00:00"),
               with(event("in-notes", "Lunch", "2026-10-14T12:00:00"), "", "<p>we <b>review</b> the plan</p>"),
               with(event("in-place", "Walk", "2026-10-16T12:00:00"), "Review Hall", ""),
               guest_of(event("in-guests", "Sync", "2026-11-30T12:00:00"), "reviewer@example.com", "Rita"),
               event("no-match", "Dentist", "2026-10-14T09:00:00"),
           });
  // Exact, then prefixes by nearness, then every other match by nearness.
  EXPECT_EQ(titles(ann, "  Review "),
            (std::vector<std::string>{"REVIEW", "review prep", "Review of Q3", "Quarterly review", "Lunch",
                                      "Budget review", "Walk", "Sync"}));
  // Every word somewhere, in any field; a word found nowhere leaves the event out.
  EXPECT_EQ(titles(ann, "lunch plan"), std::vector<std::string>{"Lunch"});
  EXPECT_EQ(titles(ann, "rita sync"), std::vector<std::string>{"Sync"});
  EXPECT_EQ(titles(ann, "review dentist"), std::vector<std::string>{});
  // Parts of words, in any case.
  EXPECT_EQ(titles(ann, "ENTIS"), std::vector<std::string>{"Dentist"});
  // Each answer is the feed's event: its id, times and calendar.
  auto first = found(ann, "dentist");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["id"], ann.account() + "|primary|no-match");
  EXPECT_EQ(first[0]["start"]["dateTime"], "2026-10-14T09:00:00+02:00");
  EXPECT_EQ(first[0]["calendarName"], "Calendar");
}

TEST_F(Search, ASeriesIsFoundAsItsNearestOccurrenceUnderTheFeedsId) {
  auto ann = sign_up("ann@example.com");
  auto weekly = event("standup", "Team standup", "2026-01-05T09:00:00", "2026-01-05T09:15:00");
  weekly.uid = "standup@test";
  weekly.rrule = "FREQ=WEEKLY;BYDAY=MO";
  // The occurrence of Monday 12 October is moved and renamed.
  auto moved = event("moved", "Retro instead", "2026-10-12T15:00:00", "2026-10-12T16:00:00");
  moved.uid = "standup@test";
  moved.recurrence_id = "2026-10-12T09:00:00";
  add(ann, {weekly, moved});

  auto standup = found(ann, "standup", "2026-10-14");
  ASSERT_EQ(standup.size(), 1u);
  // Wednesday 14th: Monday 12th is nearer than Monday 19th, but it was moved away.
  EXPECT_EQ(standup[0]["start"]["dateTime"], "2026-10-19T09:00:00+02:00");
  EXPECT_EQ(standup[0]["googleEventId"], "standup_20261019T070000Z");
  EXPECT_EQ(standup[0]["recurring"], true);

  auto retro = found(ann, "retro");
  ASSERT_EQ(retro.size(), 1u);
  EXPECT_EQ(retro[0]["googleEventId"], "standup_20261012T070000Z");
  EXPECT_EQ(retro[0]["start"]["dateTime"], "2026-10-12T15:00:00+02:00");

  // The same ids the feed of that week gives.
  auto feed_reply =
      auth_.client()->Get("/api/google/events?date=2026-10-14", {{"Authorization", "Bearer " + ann.token}});
  ASSERT_EQ(feed_reply->status, 200);
  std::set<std::string> feed_ids;
  const auto feed = nlohmann::json::parse(feed_reply->body);
  for (const auto &e : feed["events"]) feed_ids.insert(e["id"].get<std::string>());
  EXPECT_TRUE(feed_ids.contains(standup[0]["id"].get<std::string>())) << standup[0]["id"];
  EXPECT_TRUE(feed_ids.contains(retro[0]["id"].get<std::string>())) << retro[0]["id"];

  // A changed rule is walked again, never answered from what an earlier search learnt.
  auto stored = auth_.store().event(ann.id, ann.account(), storage::kLocalCalendarId, "standup");
  ASSERT_TRUE(stored && *stored);
  auto tuesdays = **stored;
  tuesdays.rrule = "FREQ=WEEKLY;BYDAY=TU";
  ASSERT_TRUE(auth_.store().write_events(ann.id, ann.account(), storage::kLocalCalendarId,
                                         {{{"standup", tuesdays.version}}, {tuesdays}, {}}));
  auto moved_rule = found(ann, "standup", "2026-10-14");
  ASSERT_EQ(moved_rule.size(), 1u);
  EXPECT_EQ(moved_rule[0]["start"]["dateTime"], "2026-10-13T09:00:00+02:00");
}

// What people type is looked for as it stands: search syntax, LIKE's
// wildcards, quotes, scripts without spaces, very long text.
TEST_F(Search, AnyTextIsLookedForLiterallyAndAnsweredWithoutError) {
  auto ann = sign_up("ann@example.com");
  add(ann, {
               event("quote", "Say \"hi\" to Bo", "2026-10-14T09:00:00"),
               event("percent", "100% done", "2026-10-14T10:00:00"),
               event("underscore", "plan_b", "2026-10-14T11:00:00"),
               event("plain", "plan ab and more", "2026-10-14T12:00:00"),
               event("near", "NEAR(a b) AND c*", "2026-10-14T13:00:00"),
               event("tokyo", "第3回東京会議メモ", "2026-10-14T14:00:00"),
               event("hebrew", "פגישה עם דנה", "2026-10-14T15:00:00"),
               event("emoji", "Birthday 🎂 party", "2026-10-14T16:00:00"),
               event("minus", "x-ray -scan", "2026-10-14T17:00:00"),
           });
  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases{
      {"\"", {"Say \"hi\" to Bo"}},
      {"\"hi\"", {"Say \"hi\" to Bo"}},
      {"%", {"100% done"}},
      {"0%", {"100% done"}},
      {"_", {"plan_b"}},
      {"n_b", {"plan_b"}},
      {"*", {"NEAR(a b) AND c*"}},
      {"NEAR(", {"NEAR(a b) AND c*"}},
      {"AND c*", {"NEAR(a b) AND c*"}},
      {"-scan", {"x-ray -scan"}},
      {"-", {"x-ray -scan"}},
      {"title:plan", {}},
      {"東京", {"第3回東京会議メモ"}},
      {"東京会議", {"第3回東京会議メモ"}},
      {"京会", {"第3回東京会議メモ"}},
      {"עם דנה", {"פגישה עם דנה"}},
      {"🎂", {"Birthday 🎂 party"}},
      {"\\", {}},
      {"'); DROP TABLE calendar_events; --", {}},
      // Addresses are bounded (8 KiB): the longest queries are asked of the store below.
      {std::string(2000, 'a'), {}},
      {std::string(2000, 'a') + std::string(2000, ' '), {}},
      {"\xff\xfe", {}},
      {std::string(2000, '"'), {}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> got = titles(ann, c.query);
    std::ranges::sort(got);
    auto want = c.titles;
    std::ranges::sort(want);
    EXPECT_EQ(got, want) << "query: " << c.query.substr(0, 40);
  }
  // A query of thousands of words, each found: every word is still checked.
  std::string many;
  for (int i = 0; i < 1200; ++i) many += (i % 2 ? "plan " : "ab ");
  EXPECT_EQ(titles(ann, many), std::vector<std::string>{"plan ab and more"});
  std::string many_missing = many + " zzz";
  EXPECT_EQ(titles(ann, many_missing), std::vector<std::string>{});
  // Queries longer than any address, asked of the store itself.
  for (const auto &query : {std::string(10000, 'a'), std::string(10000, '"'), std::string(3334, '*') + "東京会議",
                            "100%" + std::string(9996, 'x'), std::string(5000, 'b') + " " + std::string(5000, '%')}) {
    auto hits = auth_.store().search_events(ann.id, calendar::search::terms_of(query), "2026-10-14");
    ASSERT_TRUE(hits) << hits.error().message;
    EXPECT_TRUE(hits->empty());
  }
  // A long word is looked up by its start and then checked whole.
  const std::string long_title = "Planning " + std::string(200, 'z') + " end";
  add(ann, {event("long", long_title, "2026-10-14T18:00:00")});
  EXPECT_EQ(titles(ann, std::string(200, 'z')), std::vector<std::string>{long_title});
  EXPECT_EQ(titles(ann, std::string(199, 'z') + "y"), std::vector<std::string>{});
  // The store still answers afterwards.
  EXPECT_EQ(titles(ann, "done"), std::vector<std::string>{"100% done"});
}

TEST_F(Search, AnotherUsersEventsAreNeverFound) {
  auto ann = sign_up("ann@example.com");
  auto bob = sign_up("bob@example.com");
  add(ann, {event("a1", "Secret interview", "2026-10-14T09:00:00")});
  add(bob, {event("b1", "Interview prep", "2026-10-14T09:00:00")});
  EXPECT_EQ(titles(ann, "interview"), std::vector<std::string>{"Secret interview"});
  EXPECT_EQ(titles(bob, "interview"), std::vector<std::string>{"Interview prep"});
  EXPECT_EQ(titles(bob, "secret"), std::vector<std::string>{});
  auto anonymous = auth_.client()->Get("/api/google/events/search?q=interview&date=2026-10-14");
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_EQ(get(ann, "x", "not-a-date")->status, 400);
}

// The index follows every way events change: the API's writes, imports,
// syncs, and removing an account.
TEST_F(Search, EveryWritePathKeepsTheIndexInStep) {
  auto ann = sign_up("ann@example.com");
  auto &store = auth_.store();
  // Import: added, and an event held already is not added twice.
  add(ann, {event("e1", "Piano lesson", "2026-10-14T09:00:00")});
  add(ann, {event("e1", "Piano lesson", "2026-10-14T09:00:00")});
  EXPECT_EQ(titles(ann, "piano"), std::vector<std::string>{"Piano lesson"});

  // A change from the window: renamed, with a guest; then removed.
  auto stored = store.event(ann.id, ann.account(), storage::kLocalCalendarId, "e1");
  ASSERT_TRUE(stored && *stored);
  auto renamed = **stored;
  renamed.title = "Violin lesson";
  renamed.attendees = {{"teacher@example.com", "Maria Keys"}};
  ASSERT_TRUE(
      store.write_events(ann.id, ann.account(), storage::kLocalCalendarId, {{{"e1", renamed.version}}, {renamed}, {}}));
  EXPECT_EQ(titles(ann, "piano"), std::vector<std::string>{});
  EXPECT_EQ(titles(ann, "violin"), std::vector<std::string>{"Violin lesson"});
  EXPECT_EQ(titles(ann, "maria keys"), std::vector<std::string>{"Violin lesson"});
  ASSERT_TRUE(store.write_events(ann.id, ann.account(), storage::kLocalCalendarId, {{}, {}, {"e1"}}));
  EXPECT_EQ(titles(ann, "violin"), std::vector<std::string>{});

  // A sync mirrors a remote calendar's resources and forgets deleted ones;
  // removing the account takes its events out of the search.
  storage::RemoteAccount remote{
      "apple:a1",   ann.id,          "ann@icloud.example",     "caldav", "https://dav.example",
      "ann@icloud", "sealed-secret", "https://dav.example/u/", 0,        ""};
  ASSERT_TRUE(store.save_remote_account(remote, 100));
  ASSERT_TRUE(store.save_remote_calendar(
      "apple:a1", storage::RemoteCalendar{"office", "https://dav.example/u/office/", "Office", "", "writer", {}, {}}));
  auto synced = event("", "Harbour tour", "2026-10-15T10:00:00");
  synced.uid = "tour@test";
  const storage::RemoteResource resource{"https://dav.example/u/office/tour.ics", "tour@test", "\"e1\""};
  ASSERT_TRUE(store.mirror_resource("apple:a1", "office", resource, {synced}));
  EXPECT_EQ(titles(ann, "harbour"), std::vector<std::string>{"Harbour tour"});
  synced.title = "Harbor cruise";
  ASSERT_TRUE(store.mirror_resource("apple:a1", "office", {resource.url, resource.uid, "\"e2\""}, {synced}));
  EXPECT_EQ(titles(ann, "harbour"), std::vector<std::string>{});
  EXPECT_EQ(titles(ann, "cruise"), std::vector<std::string>{"Harbor cruise"});
  ASSERT_TRUE(store.forget_resource("apple:a1", "office", resource.url));
  EXPECT_EQ(titles(ann, "cruise"), std::vector<std::string>{});
  ASSERT_TRUE(store.mirror_resource("apple:a1", "office", resource, {synced}));
  EXPECT_EQ(titles(ann, "cruise"), std::vector<std::string>{"Harbor cruise"});
  ASSERT_TRUE(store.remove_account(ann.id, "apple:a1"));
  EXPECT_EQ(titles(ann, "cruise"), std::vector<std::string>{});

  // Nothing is left behind in the index for removed rows.
  auto db = auth_.database();
  auto left = db.query_text("SELECT COUNT(*) FROM calendar_event_search");
  ASSERT_TRUE(left && *left);
  EXPECT_EQ(**left, "0");
}

// The search against a plain scan of the same events on generated queries:
// the same events, in the order the ranking rule gives.
TEST_F(Search, GeneratedQueriesFindWhatAScanFindsRankedTheSameWay) {
  auto ann = sign_up("ann@example.com");
  std::mt19937 random(20261014);
  const std::vector<std::string> pieces{"ab", "abc", "Ca", "b%", "_x", "xy", "Zed", "plan", "a-b", "\"q", "ä", "東京"};
  const auto pick = [&](int n) {
    std::string out;
    const int count = std::uniform_int_distribution<int>(0, n)(random);
    for (int i = 0; i < count; ++i) {
      if (i && random() % 2) out += ' ';
      out += pieces[random() % pieces.size()];
    }
    return out;
  };
  std::vector<calendar::EventRecord> events;
  for (int i = 0; i < 300; ++i) {
    const int day = std::uniform_int_distribution<int>(1, 28)(random);
    const int hour = std::uniform_int_distribution<int>(0, 22)(random);
    char start[32];
    std::snprintf(start, sizeof start, "2026-%02d-%02dT%02d:00:00", 1 + static_cast<int>(random() % 12), day, hour);
    auto e = event("g" + std::to_string(i), pick(3), start);
    e.end = std::string(start).substr(0, 11) + "23:30:00";
    e.zone = "UTC";
    e.location = pick(2);
    e.description = pick(4);
    if (random() % 3 == 0) e.attendees.push_back({pick(1) + "@example.com", pick(2)});
    events.push_back(std::move(e));
  }
  add(ann, events);

  const auto lower = [](std::string s) {
    for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const auto anchor = calendar::to_utc(calendar::Wall{calendar::Days{date::year{2026} / 10 / 14}.time_since_epoch()},
                                       date::locate_zone("Europe/Berlin"));
  int queries_with_hits = 0;
  for (int round = 0; round < 150; ++round) {
    std::string query;
    if (round % 3 == 0) {
      // A piece of some event's text.
      const auto &e = events[random() % events.size()];
      const std::string text = e.title + " " + e.description;
      const std::size_t at = random() % (text.size() + 1);
      query = text.substr(at, 1 + random() % 5);
      // A cut through a character is no text a person types.
      if (std::ranges::any_of(query, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) query = pick(2);
    } else {
      query = pick(2);
    }
    std::vector<std::string> words;
    std::string whole;
    {
      std::istringstream split(lower(query));
      for (std::string w; split >> w;) {
        words.push_back(w);
        whole += (whole.empty() ? "" : " ") + w;
      }
    }
    struct Expected {
      int rank;
      std::chrono::seconds distance;
      std::string id;
    };
    std::vector<Expected> expected;
    for (const auto &e : events) {
      std::string guests;
      for (const auto &g : e.attendees) guests += lower(g.email) + " " + lower(g.display_name);
      const std::string fields[] = {lower(e.title), lower(e.location), lower(e.description), guests};
      const bool all = !words.empty() && std::ranges::all_of(words, [&](const std::string &w) {
        return std::ranges::any_of(fields, [&](const std::string &f) { return f.find(w) != std::string::npos; });
      });
      if (!all) continue;
      const auto start = calendar::to_utc(*calendar::parse_wall(e.start), date::locate_zone("UTC"));
      const int rank = lower(e.title) == whole ? 0 : lower(e.title).starts_with(whole) ? 1 : 2;
      const std::string id = ann.account() + "|primary|" + e.id;
      expected.push_back({rank, start < anchor ? anchor - start : start - anchor, id});
    }
    std::ranges::sort(expected, [](const Expected &a, const Expected &b) {
      return std::tie(a.rank, a.distance, a.id) < std::tie(b.rank, b.distance, b.id);
    });
    if (expected.size() > kMaxSearchResults) expected.resize(kMaxSearchResults);
    std::vector<std::string> want;
    for (const auto &x : expected) want.push_back(x.id);
    std::vector<std::string> got;
    for (const auto &e : found(ann, query)) got.push_back(e["id"]);
    EXPECT_EQ(got, want) << "query: " << query;
    if (!want.empty()) ++queries_with_hits;
  }
  // The generator must make queries that find something, or the comparison is empty.
  EXPECT_GT(queries_with_hits, 50);
}

// Far more hits than are shown, in zones whose days begin up to a day apart,
// all-day events and series among them: the answer stops reading the store's
// hits once the rest can't be shown, and must still be the first of a
// ranking of every hit.
TEST_F(Search, ManyHitsAreRankedAsIfEveryOneWereRead) {
  auto ann = sign_up("ann@example.com");
  std::mt19937 random(1014);
  const std::vector<std::string> zones{"Pacific/Kiritimati", "Pacific/Pago_Pago", "America/Sitka", "Europe/Berlin",
                                       "UTC"};
  const auto *berlin = date::locate_zone("Europe/Berlin");
  const calendar::Days first_day{date::year{2026} / 9 / 20};
  std::vector<calendar::EventRecord> events;
  for (int i = 0; i < 700; ++i) {
    const auto day = calendar::format_date(first_day + date::days{random() % 50});
    // Each timed start its own place within the first half of an hour, so
    // that no two of them lie equally far from a midnight.
    char start[32];
    std::snprintf(start, sizeof start, "%sT%02d:%02d:%02d", day.c_str(), static_cast<int>(random() % 24), (i + 1) / 60,
                  (i + 1) % 60);
    const int kind = static_cast<int>(random() % 20);
    const std::string title = kind == 0 ? "Abc" : kind < 3 ? "Abc " + std::to_string(i) : "Meet " + std::to_string(i);
    auto e = event("m" + std::to_string(i), title, start);
    e.zone = zones[random() % zones.size()];
    e.end = e.start;
    e.description = "zqx notes";
    if (kind == 3 || kind == 4) {
      e.all_day = true;
      e.start = day;
      e.end = calendar::format_date(*calendar::parse_date(day) + date::days{1});
      e.zone.clear();
    } else if (kind == 5 || kind == 6) {
      // Begun months before: its first day is far, its occurrences near.
      e.uid = e.id + "@test";
      e.rrule = "FREQ=WEEKLY";
      e.start = calendar::format_date(*calendar::parse_date(day) - date::days{140}) + e.start.substr(10);
      e.end = e.start;
    }
    events.push_back(std::move(e));
  }
  add(ann, events);

  const auto lower = [](std::string s) {
    for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  int compared = 0;
  for (const std::string date : {"2026-10-14", "2026-10-25", "2026-09-22", "2026-11-30"}) {
    const auto anchor = calendar::to_utc(calendar::Wall{calendar::parse_date(date)->time_since_epoch()}, berlin);
    const auto away = [&](calendar::Instant at) { return at < anchor ? anchor - at : at - anchor; };
    // Short words, long ones, titles that are or begin with the query.
    for (const std::string query : {"zq", "zqx", "abc", "ab", "ab zqx", "Abc z"}) {
      struct Expected {
        int rank;
        std::chrono::seconds distance;
        std::string id;
      };
      std::vector<Expected> expected;
      for (const auto &e : events) {
        std::istringstream split(lower(query));
        bool all = true;
        for (std::string w; split >> w;) {
          all = all && (lower(e.title).find(w) != std::string::npos || e.description.find(w) != std::string::npos);
        }
        if (!all) continue;
        std::chrono::seconds distance;
        const auto *zone = date::locate_zone(e.zone.empty() ? "UTC" : e.zone);
        if (e.all_day) {
          distance = away(calendar::to_utc(calendar::Wall{calendar::parse_date(e.start)->time_since_epoch()}, berlin));
        } else if (!e.rrule.empty()) {
          distance = away(calendar::to_utc(*calendar::parse_wall(e.start), zone));
          for (int week = 1; week < 40; ++week) {
            distance =
                std::min(distance, away(calendar::to_utc(*calendar::parse_wall(e.start) + date::days{7 * week}, zone)));
          }
        } else {
          distance = away(calendar::to_utc(*calendar::parse_wall(e.start), zone));
        }
        const auto title = lower(e.title);
        const int rank = title == lower(query) ? 0 : title.starts_with(lower(query)) ? 1 : 2;
        expected.push_back({rank, distance, ann.account() + "|primary|" + e.id});
      }
      std::ranges::sort(expected, [](const Expected &a, const Expected &b) {
        return std::tie(a.rank, a.distance, a.id) < std::tie(b.rank, b.distance, b.id);
      });
      ASSERT_GT(expected.size(), kMaxSearchResults) << query;
      expected.resize(kMaxSearchResults);
      std::vector<std::string> want;
      for (const auto &x : expected) want.push_back(x.id);
      std::vector<std::string> got;
      for (const auto &e : found(ann, query, date)) {
        // A series' occurrence id, without the occurrence.
        const std::string id = e["id"];
        got.push_back(id.substr(0, id.find('_')));
      }
      EXPECT_EQ(got, want) << "query: " << query << " on " << date;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 24);
}

} // namespace
} // namespace plumdial::api
