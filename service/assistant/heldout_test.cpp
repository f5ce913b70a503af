// The held-out requests (testing/heldout.txt) through the real service on
// loopback: each case seeds a fresh user with the same calendar and tasks,
// sends its request (or conversation) to POST /api/assistant, and is right
// only when the feed and the task list the window reads show exactly the
// change the case expects, and the answer holds what it must. The score is
// printed; the floor below keeps it from sliding back unnoticed.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "api/bearer.hpp"
#include "api/event_change.hpp"
#include "api/events.hpp"
#include "api/tasks.hpp"
#include "assistant/endpoint.hpp"
#include "auth/jwt.hpp"
#include "testing/auth_fixture.hpp"
#include "testing/support.hpp"

namespace plumdial::assistant {
namespace {

using nlohmann::json;
using plumdial::testing::AuthFixture;
using plumdial::testing::kTestJwtSecret;

// A little below the score the engine reaches on the set, so that wording it
// handles today keeps working; raise it when the score rises.
constexpr double kFloor = 0.97;       // reached: 214 of 216 (99.1%)
constexpr double kThirdFloor = 0.95;  // reached: 40 of 40; 37 of 40 (92.5%) on its first run
constexpr double kFourthFloor = 0.93; // reached: 29 of 30 (96.7%), not mended on
constexpr double kFreshFloor = 0.95;  // reached: 68 of 68; 62 of 68 (91.2%) on its first run

const date::time_zone *berlin() { return date::locate_zone("Europe/Berlin"); }

std::string lower(std::string text) {
  for (auto &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(std::string_view text) {
  auto from = text.find_first_not_of(" \t");
  if (from == std::string_view::npos) return {};
  auto to = text.find_last_not_of(" \t");
  return std::string(text.substr(from, to - from + 1));
}

std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    auto next = text.find(by, at);
    out.push_back(trim(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at)));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

// One event as the comparison sees it. Times are Berlin wall times
// ("2027-01-07 09:00") or dates for all-day events.
struct Line {
  std::string title, start, end, place, guests, self;
  std::string key(bool with_self = true) const {
    return lower(title) + "|" + start + "|" + end + "|" + lower(place) + "|" + guests + "|" + (with_self ? self : "");
  }
};

struct Case {
  int line = 0;
  std::vector<std::string> messages;
  std::vector<std::string> contains, lacks;
  std::vector<Line> added;                                  // end "*": any end
  std::vector<std::pair<std::string, std::string>> every;   // per added line: "", "day" or "MO,WE"
  std::vector<std::pair<std::string, std::string>> removed; // title, start
  struct Change {
    std::string title, start;
    std::optional<Line> to; // title, start, end
    std::string response;
  };
  std::vector<Change> changed;
  std::vector<std::pair<std::string, std::string>> tasks_added; // title, group
  std::vector<std::string> tasks_done;
};

struct Set {
  std::vector<Line> events;
  std::vector<std::pair<std::string, std::string>> tasks;
  std::vector<Case> cases;
};

Line event_line(std::string_view text) {
  auto f = split(text, '|');
  f.resize(6);
  Line l{f[0], f[1], f[2], f[3], f[4], ""};
  return l;
}

Set read_set(const std::string &path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  Set set;
  Case current;
  std::string text;
  int number = 0;
  const auto flush = [&] {
    if (!current.messages.empty()) set.cases.push_back(current);
    current = Case{};
  };
  while (std::getline(in, text)) {
    ++number;
    if (text.empty()) {
      flush();
      continue;
    }
    if (text.starts_with("#")) continue;
    auto rest = [&](std::size_t n) { return trim(std::string_view(text).substr(n)); };
    if (text.starts_with("@event ")) {
      set.events.push_back(event_line(rest(7)));
    } else if (text.starts_with("@task ")) {
      auto f = split(rest(6), '|');
      set.tasks.emplace_back(f[0], f[1]);
    } else if (text.starts_with("> ")) {
      if (current.messages.empty()) current.line = number;
      current.messages.push_back(rest(2));
    } else if (text.starts_with("= ")) {
      current.contains.push_back(rest(2));
    } else if (text.starts_with("! ")) {
      current.lacks.push_back(rest(2));
    } else if (text.starts_with("+ ")) {
      auto f = split(rest(2), '|');
      f.resize(6);
      current.added.push_back({f[0], f[1], f[2], f[3], f[4], ""});
      current.every.emplace_back(f[5].starts_with("every ") ? f[5].substr(6) : "", "");
    } else if (text.starts_with("- ")) {
      auto f = split(rest(2), '|');
      current.removed.emplace_back(f[0], f[1]);
    } else if (text.starts_with("~ ")) {
      auto arrow = text.find("->");
      auto from = split(std::string_view(text).substr(2, arrow - 2), '|');
      auto to = trim(std::string_view(text).substr(arrow + 2));
      Case::Change change{from[0], from[1], std::nullopt, ""};
      if (to.find('|') != std::string::npos) {
        change.to = event_line(to);
      } else {
        change.response = to;
      }
      current.changed.push_back(change);
    } else if (text.starts_with("task+ ")) {
      auto f = split(rest(6), '|');
      current.tasks_added.emplace_back(f[0], f[1]);
    } else if (text.starts_with("task- ")) {
      current.tasks_done.push_back(rest(6));
    } else {
      ADD_FAILURE() << path << ":" << number << ": unreadable line: " << text;
    }
  }
  flush();
  return set;
}

// "2027-01-07 09:00" in Berlin as a UTC instant text.
std::string utc_of(const std::string &wall) {
  auto parsed = calendar::parse_wall(wall.substr(0, 10) + "T" + wall.substr(11) + ":00");
  EXPECT_TRUE(parsed) << wall;
  return calendar::format_instant(calendar::to_utc(*parsed, berlin()), date::locate_zone("UTC"));
}

// The weekly or daily occurrences of a line from its start up to (not
// including) the feed's last day.
std::vector<Line> occurrences(const Line &first, const std::string &every, calendar::Days until) {
  if (every.empty()) return {first};
  static const std::map<std::string, unsigned> kDays{{"SU", 0}, {"MO", 1}, {"TU", 2}, {"WE", 3},
                                                     {"TH", 4}, {"FR", 5}, {"SA", 6}};
  std::vector<unsigned> weekdays;
  if (every != "day") {
    for (const auto &d : split(every, ',')) weekdays.push_back(kDays.at(d));
  }
  const auto day = *calendar::parse_date(first.start.substr(0, 10));
  std::vector<Line> out;
  for (auto d = day; d < until; d += date::days{1}) {
    auto wd = date::weekday(d).c_encoding();
    if (!weekdays.empty() && std::ranges::find(weekdays, wd) == weekdays.end()) continue;
    Line l = first;
    const auto shift = d - day;
    l.start = calendar::format_date(d) + first.start.substr(10);
    l.end = first.end == "*"
                ? "*"
                : calendar::format_date(*calendar::parse_date(first.end.substr(0, 10)) + shift) + first.end.substr(10);
    out.push_back(l);
  }
  return out;
}

class AssistantHeldOut : public ::testing::Test {
protected:
  AssistantHeldOut() {
    api::require_bearer(router_, auth_.service());
    api::register_events(router_, auth_.store(), berlin());
    api::register_event_change(router_, auth_.store(), berlin());
    api::register_tasks(router_, auth_.store());
    register_assistant(router_, EndpointSettings{.now = [] { return kNow; }});
    server_ = std::make_unique<plumdial::testing::RunningServer>(router_);
    client_ = server_->client();
  }

  struct User {
    std::string id, token, email;
  };
  User sign_up(const std::string &email) {
    auto session = auth_.sign_up(email);
    const std::string token = session["access_token"];
    auto claims = std::get<auth::jwt::Claims>(auth::jwt::verify(token, kTestJwtSecret, auth_.now()));
    return {claims.subject, token, email};
  }
  httplib::Headers auth(const User &u) const { return {{"Authorization", "Bearer " + u.token}}; }

  void seed(const User &u, const Set &set) {
    for (const auto &e : set.events) {
      const bool all_day = e.start.size() == 10;
      json body{{"action", "create"},
                {"accountId", "local:" + u.id},
                {"calendarId", "primary"},
                {"title", e.title},
                {"allDay", all_day},
                {"timeZone", "Europe/Berlin"},
                {"start", all_day ? e.start : utc_of(e.start)},
                {"end", all_day ? e.end : utc_of(e.end)}};
      if (!e.place.empty()) body["location"] = e.place;
      if (!e.guests.empty()) {
        json guests = json::array();
        for (const auto &g : split(e.guests, ',')) guests.push_back(g == "me" ? u.email : g);
        body["attendees"] = guests;
      }
      auto reply = client_->Post("/api/google/events/change", auth(u), body.dump(), "application/json");
      ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no answer");
    }
    json upserts = json::array();
    for (std::size_t i = 0; i < set.tasks.size(); ++i) {
      upserts.push_back({{"id", "seed-" + std::to_string(i)},
                         {"title", set.tasks[i].first},
                         {"done", false},
                         {"group", set.tasks[i].second}});
    }
    auto reply = client_->Post("/api/tasks", auth(u), json{{"upserts", upserts}, {"deletes", json::array()}}.dump(),
                               "application/json");
    ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no answer");
  }

  // The feed's events as lines; `until` gets the feed's last day.
  std::vector<Line> events(const User &u, calendar::Days &until) {
    auto reply = client_->Get("/api/google/events?date=2027-01-06", auth(u));
    EXPECT_TRUE(reply && reply->status == 200);
    if (!reply || reply->status != 200) return {};
    auto feed = json::parse(reply->body);
    until = *calendar::parse_date(feed["range"]["to"].get<std::string>().substr(0, 10));
    std::vector<Line> out;
    for (const auto &e : feed["events"]) {
      const auto at = [](const json &t) {
        if (t.contains("date")) return t["date"].get<std::string>();
        auto text = t["dateTime"].get<std::string>();
        // January in Berlin: one offset, so the wall time is the text's own.
        return text.ends_with("+01:00") ? text.substr(0, 10) + " " + text.substr(11, 5) : text;
      };
      Line l{e.value("title", ""), at(e["start"]), at(e["end"]), e.value("location", ""), "", ""};
      // The feed reaches a little past its range so that every zone sees the
      // whole range; the range alone is compared.
      if (l.start.substr(0, 10) >= calendar::format_date(until)) continue;
      std::vector<std::string> guests;
      for (const auto &g : e.value("guestDetails", json::array())) {
        if (g.value("self", false)) {
          l.self = g.value("responseStatus", "");
        } else {
          guests.push_back(lower(g.value("email", "")));
        }
      }
      std::ranges::sort(guests);
      for (const auto &g : guests) l.guests += (l.guests.empty() ? "" : ",") + g;
      out.push_back(l);
    }
    return out;
  }

  std::vector<std::string> tasks(const User &u) {
    auto reply = client_->Get("/api/tasks", auth(u));
    EXPECT_TRUE(reply && reply->status == 200);
    std::vector<std::string> out;
    if (!reply || reply->status != 200) return out;
    const auto list = json::parse(reply->body);
    for (const auto &t : list["tasks"]) {
      out.push_back(lower(t["title"].get<std::string>()) + "|" + t["group"].get<std::string>() + "|" +
                    (t["done"].get<bool>() ? "done" : "open"));
    }
    std::ranges::sort(out);
    return out;
  }

  // Why the case went wrong, or nothing when it went right.
  std::string run(const Case &c, const Set &set, int number) {
    auto u = sign_up("heldout" + std::to_string(number) + "@example.com");
    seed(u, set);
    calendar::Days until{};
    const auto before = events(u, until);
    const auto tasks_before = tasks(u);
    std::string message;
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      json body{{"message", c.messages[i]},
                {"stream", false},
                {"requestId", "h" + std::to_string(number) + "-" + std::to_string(i)},
                {"timeZone", "Europe/Berlin"},
                {"history", json::array()}};
      auto reply = client_->Post("/api/assistant", auth(u), body.dump(), "application/json");
      if (!reply || reply->status != 200) return "status " + (reply ? std::to_string(reply->status) : "none");
      message = json::parse(reply->body).value("message", "");
    }
    const auto after = events(u, until);
    std::string why;
    for (const auto &want : c.contains) {
      if (lower(message).find(lower(want)) == std::string::npos) why += " answer lacks “" + want + "”;";
    }
    for (const auto &not_want : c.lacks) {
      if (lower(message).find(lower(not_want)) != std::string::npos) why += " answer has “" + not_want + "”;";
    }

    // What the feed must hold now: the lines before, less those removed or
    // changed, plus those added or changed.
    std::vector<Line> expected = before;
    std::vector<Line> added;
    const auto take = [&](const std::string &title, const std::string &start) -> std::optional<Line> {
      auto found = std::ranges::find_if(expected, [&](const Line &l) { return l.title == title && l.start == start; });
      if (found == expected.end()) {
        why += " the seed has no " + title + " at " + start + ";";
        return std::nullopt;
      }
      Line l = *found;
      expected.erase(found);
      return l;
    };
    for (const auto &[title, start] : c.removed) take(title, start);
    for (const auto &change : c.changed) {
      auto was = take(change.title, change.start);
      if (!was) continue;
      if (change.to) {
        was->title = change.to->title;
        was->start = change.to->start;
        was->end = change.to->end;
      } else {
        was->self = change.response;
      }
      expected.push_back(*was);
    }
    for (std::size_t i = 0; i < c.added.size(); ++i) {
      for (auto &l : occurrences(c.added[i], c.every[i].first, until)) added.push_back(l);
    }

    // Lines of the feed now matched against the expectation; added events
    // are matched without the user's own answer (the organizer's own).
    std::multiset<std::string> want, have;
    for (const auto &l : expected) want.insert(l.key());
    std::vector<Line> extra;
    for (const auto &l : after) {
      if (auto at = want.find(l.key()); at != want.end()) {
        want.erase(at);
      } else {
        extra.push_back(l);
      }
    }
    for (const auto &a : added) {
      auto at = std::ranges::find_if(extra, [&](const Line &l) {
        Line seen = l;
        if (a.end == "*") seen.end = "*";
        return seen.key(false) == a.key(false);
      });
      if (at == extra.end()) {
        why += " missing " + a.key(false) + ";";
      } else {
        extra.erase(at);
      }
    }
    for (const auto &l : want) why += " missing " + l + ";";
    for (const auto &l : extra) why += " unexpected " + l.key() + ";";

    auto tasks_want = tasks_before;
    for (const auto &[title, group] : c.tasks_added) tasks_want.push_back(lower(title) + "|" + group + "|open");
    for (const auto &title : c.tasks_done) {
      auto at = std::ranges::find_if(
          tasks_want, [&](const std::string &t) { return t.starts_with(lower(title) + "|") && t.ends_with("|open"); });
      if (at != tasks_want.end()) *at = at->substr(0, at->size() - 4) + "done";
    }
    std::ranges::sort(tasks_want);
    if (auto now = tasks(u); now != tasks_want) {
      why += " tasks:";
      for (const auto &t : now) why += " " + t;

      why += ";";
    }
    if (!why.empty()) why += " [answer: " + message.substr(0, 160) + "]";
    return why;
  }

  // The share of a set's cases that come out right, printed with each wrong one.
  double score(const std::string &name, std::size_t at_least) {
    const auto set = read_set(std::string(PLUMDIAL_ASSISTANT_HELDOUT) + "/" + name);
    EXPECT_GE(set.cases.size(), at_least);
    if (set.cases.empty()) return 0;
    int right = 0;
    std::ostringstream wrong;
    for (std::size_t i = 0; i < set.cases.size(); ++i) {
      const auto &c = set.cases[i];
      auto why = run(c, set, static_cast<int>(i));
      if (why.empty()) {
        ++right;
      } else {
        wrong << "  line " << c.line << " “" << c.messages.back() << "”:" << why << "\n";
      }
    }
    const double share = static_cast<double>(right) / static_cast<double>(set.cases.size());
    std::cout << name << ": " << right << " of " << set.cases.size() << " right ("
              << static_cast<int>(share * 1000 + 0.5) / 10.0 << "%)\n"
              << wrong.str();
    return share;
  }

  // Wednesday 6 January 2027, 10:00 in Berlin.
  static inline const auto kNow = calendar::to_utc(*calendar::parse_wall("2027-01-06T10:00:00"), berlin());
  // One account per case, all from this test's address.
  static plumdial::testing::AuthFixtureOptions options() {
    plumdial::testing::AuthFixtureOptions o;
    o.rate_limits.sign_up_per_client.limit = 10000;
    return o;
  }
  AuthFixture auth_{options()};
  http::Router router_;
  std::unique_ptr<plumdial::testing::RunningServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(AssistantHeldOut, ScoresTheHeldOutRequestsAgainstTheFeed) {
  // The first set: written before the parser was first run on it; the
  // parser has since been mended where it failed on common wording.
  EXPECT_GE(score("heldout.txt", 200), kFloor);
}

TEST_F(AssistantHeldOut, ScoresUnseenRequestsAgainstTheFeed) {
  // The second set: written after that mending and first scored as it stood
  // (62 of 68), then mended on in turn.
  EXPECT_GE(score("heldout_fresh.txt", 60), kFreshFloor);
}

TEST_F(AssistantHeldOut, ScoresTheThirdSetAgainstTheFeed) {
  // The third set: written after the first two were mended on and first
  // scored as it stood (37 of 40); its three faults (a search read as a new
  // event, a polite question read as a question, "when's the …") were then
  // mended too.
  EXPECT_GE(score("heldout_third.txt", 40), kThirdFloor);
}

TEST_F(AssistantHeldOut, ScoresTheFourthSetAgainstTheFeed) {
  // The fourth set: written after the first three were mended on, and not
  // mended on itself, so its score is the measure of wording unseen.
  EXPECT_GE(score("heldout_fourth.txt", 25), kFourthFloor);
}

} // namespace
} // namespace plumdial::assistant
