// The load generator of bench/load.sh: a number of clients, each on its own
// keep-alive connection and its own session, sending one request after another
// (no pause: the hardest case for the service) for a fixed time. Each request is
// one of
//   read     GET /api/google/events for a day anywhere in the data set's two years
//   create   POST /api/google/events/change creating a 30-minute event
//   update   POST /api/google/events/change moving the event the client made last
//   delete   POST /api/google/events/change deleting the event the client made last
//   task     POST /api/tasks ticking, renaming or removing one of the client's tasks
//   refresh  POST /auth/v1/token?grant_type=refresh_token, after which the client
//            uses the rotated access and refresh tokens
// picked at random with fixed shares and a fixed seed per client (an update or
// delete with no event of its own to act on creates one instead). Client i acts
// as user i modulo the number of users and signs in once before the load starts.
// Prints, per kind, the count, the median, p99 and the slowest answer and the
// failures (transport errors and any status outside 2xx), then one summary line.
//
//   load_client ORIGIN USERS_FILE CLIENTS SECONDS [SHARES]
//
// SHARES is a list of kind=percent, e.g. read=55,create=12,update=10,delete=8,task=10,refresh=5
// (the default); kinds left out get none. USERS_FILE holds one user a line:
// bearer token, account id, calendar id, email (password plum-bench-42). The
// publishable key comes from PLUMDIAL_LOAD_APIKEY. Traffic goes to ORIGIN only,
// which load.sh sets to the service on loopback.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct User {
  std::string token, account, calendar, email;
};

enum Kind { Read, Create, Update, Delete, Task, Refresh, Kinds };
constexpr const char *kKindNames[Kinds] = {"read", "create", "update", "delete", "task", "refresh"};
constexpr const char *kDefaultShares = "read=55,create=12,update=10,delete=8,task=10,refresh=5";
constexpr int kTasksPerClient = 5;

struct Tally {
  std::vector<double> ms;
  std::size_t failed = 0;
  std::string first_failure;
};

std::string two(int n) {
  char text[12];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// A day of the data set's two years (2026 and 2027).
std::string any_day(std::mt19937 &random) {
  std::uniform_int_distribution<int> year(2026, 2027), month(1, 12), day(1, 28);
  return std::to_string(year(random)) + "-" + two(month(random)) + "-" + two(day(random));
}

// A start somewhere in 2026 on the quarter hour, and its end 30 minutes later.
std::pair<std::string, std::string> slot(std::mt19937 &random) {
  std::uniform_int_distribution<int> month(1, 12), day(1, 28), hour(6, 20), quarter(0, 3);
  const auto date = "2026-" + two(month(random)) + "-" + two(day(random));
  const int h = hour(random), m = quarter(random) * 15;
  const int end_minutes = h * 60 + m + 30;
  return {date + "T" + two(h) + ":" + two(m) + ":00.000Z",
          date + "T" + two(end_minutes / 60) + ":" + two(end_minutes % 60) + ":00.000Z"};
}

double percentile(const std::vector<double> &sorted, double p) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

// "read=55,create=15" → the share of each kind; false when a kind is unknown or they don't add up to 100.
bool read_shares(const std::string &text, std::array<int, Kinds> &shares) {
  shares.fill(0);
  std::stringstream in(text);
  std::string item;
  int total = 0;
  while (std::getline(in, item, ',')) {
    const auto equals = item.find('=');
    if (equals == std::string::npos) return false;
    const auto name = item.substr(0, equals);
    const auto found =
        std::find_if(std::begin(kKindNames), std::end(kKindNames), [&](const char *k) { return name == k; });
    if (found == std::end(kKindNames)) return false;
    const int share = std::atoi(item.c_str() + equals + 1);
    shares[static_cast<std::size_t>(found - std::begin(kKindNames))] = share;
    total += share;
  }
  return total == 100;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::cerr << "usage: load_client ORIGIN USERS_FILE CLIENTS SECONDS [SHARES]\n";
    return 2;
  }
  const std::string origin = argv[1];
  const int clients = std::stoi(argv[3]);
  const int seconds = std::stoi(argv[4]);
  std::array<int, Kinds> shares{};
  if (!read_shares(argc > 5 ? argv[5] : kDefaultShares, shares)) {
    std::cerr << "load_client: shares are kind=percent items adding up to 100, kinds: read create update delete "
                 "task refresh\n";
    return 2;
  }
  const char *apikey = std::getenv("PLUMDIAL_LOAD_APIKEY");

  std::vector<User> users;
  {
    std::ifstream in(argv[2]);
    User user;
    while (in >> user.token >> user.account >> user.calendar >> user.email) users.push_back(user);
  }
  if (users.empty() || clients <= 0 || seconds <= 0 || !apikey) {
    std::cerr << "load_client: no users, clients, time or PLUMDIAL_LOAD_APIKEY\n";
    return 2;
  }

  std::vector<std::array<Tally, Kinds>> tallies(static_cast<std::size_t>(clients));
  std::atomic<int> ready{0}, unsigned_clients{0};
  std::vector<std::thread> threads;
  // Set once every client has signed in: the load's minute starts then.
  std::atomic<Clock::rep> until_ticks{0};
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      auto &tally = tallies[static_cast<std::size_t>(i)];
      const auto &user = users[static_cast<std::size_t>(i) % users.size()];
      httplib::Client client(origin);
      client.set_keep_alive(true);
      // As browsers do: without it a POST's body waits behind its head for the
      // service's delayed acknowledgement, 40 ms that aren't the service's.
      client.set_tcp_nodelay(true);
      client.set_connection_timeout(10);
      client.set_read_timeout(30);
      client.set_write_timeout(30);
      const httplib::Headers key_only{{"apikey", apikey}};
      // Each client's own session, so that refreshes rotate a chain nobody else uses.
      std::string access = user.token, refresh;
      const auto credentials = nlohmann::json{{"email", user.email}, {"password", "plum-bench-42"}}.dump();
      if (auto signed_in = client.Post("/auth/v1/token?grant_type=password", key_only, credentials, "application/json");
          signed_in && signed_in->status == 200) {
        auto session = nlohmann::json::parse(signed_in->body, nullptr, false);
        if (session.is_object() && session.contains("access_token") && session.contains("refresh_token")) {
          access = session["access_token"].get<std::string>();
          refresh = session["refresh_token"].get<std::string>();
        }
      }
      if (refresh.empty()) unsigned_clients++;
      httplib::Headers auth{{"Authorization", "Bearer " + access}};
      std::mt19937 random(static_cast<std::uint32_t>(1000 + i));
      std::uniform_int_distribution<int> share(0, 99), task_pick(0, kTasksPerClient - 1), task_action(0, 9);
      std::string made; // the last event this client created and hasn't deleted
      int serial = 0;
      if (++ready == clients) {
        until_ticks =
            (Clock::now() + std::chrono::milliseconds(200) + std::chrono::seconds(seconds)).time_since_epoch().count();
      }
      while (until_ticks.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const Clock::time_point until{Clock::duration(until_ticks.load())};
      std::this_thread::sleep_until(until - std::chrono::seconds(seconds));
      while (Clock::now() < until) {
        int pick = share(random), at = 0;
        Kind kind = Read;
        for (int k = 0; k < Kinds; ++k) {
          if (pick < at + shares[static_cast<std::size_t>(k)]) {
            kind = static_cast<Kind>(k);
            break;
          }
          at += shares[static_cast<std::size_t>(k)];
        }
        if ((kind == Update || kind == Delete) && made.empty()) kind = Create;
        if (kind == Refresh && refresh.empty()) kind = Read;
        std::string path, body;
        const httplib::Headers *headers = &auth;
        if (kind == Read) {
          path = "/api/google/events?date=" + any_day(random) + "&refresh=0&desktopRefresh=0&overview=extended";
        } else if (kind == Create || kind == Update) {
          const auto [start, end] = slot(random);
          path = "/api/google/events/change";
          body = nlohmann::json{{"action", kind == Create ? "create" : "update"},
                                {"accountId", user.account},
                                {"calendarId", user.calendar},
                                {"eventId", kind == Create ? "" : made},
                                {"title", "Load " + std::to_string(i) + "-" + std::to_string(++serial)},
                                {"start", start},
                                {"end", end},
                                {"allDay", false},
                                {"timeZone", "Europe/Berlin"}}
                     .dump();
        } else if (kind == Delete) {
          path = "/api/google/events/change";
          body = nlohmann::json{
              {"action", "delete"},
              {"accountId", user.account},
              {"calendarId", user.calendar},
              {"eventId",
               made}}.dump();
        } else if (kind == Task) {
          // One of the client's few tasks: mostly ticked or renamed, now and then removed.
          path = "/api/tasks";
          const auto id = "load-" + std::to_string(i) + "-" + std::to_string(task_pick(random));
          const int action = task_action(random);
          nlohmann::json change = nlohmann::json::object();
          if (action == 0) {
            change["deletes"] = nlohmann::json::array({id});
          } else {
            change["upserts"] = nlohmann::json::array({{{"id", id},
                                                        {"title", "Load task " + std::to_string(++serial)},
                                                        {"done", action % 2 == 0},
                                                        {"group", action < 5 ? "Today" : "Upcoming"}}});
          }
          body = change.dump();
        } else {
          path = "/auth/v1/token?grant_type=refresh_token";
          headers = &key_only;
          body = nlohmann::json{{"refresh_token", refresh}}.dump();
        }
        const auto began = Clock::now();
        auto answer = kind == Read ? client.Get(path, *headers) : client.Post(path, *headers, body, "application/json");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        auto &t = tally[kind];
        if (!answer || answer->status < 200 || answer->status >= 300) {
          ++t.failed;
          if (t.first_failure.empty()) {
            t.first_failure = answer ? std::to_string(answer->status) + " " + answer->body.substr(0, 200)
                                     : httplib::to_string(answer.error());
          }
          if (kind == Delete) made.clear(); // it may be gone all the same; don't try it again and again
          continue;
        }
        t.ms.push_back(ms);
        if (kind == Create) {
          auto reply = nlohmann::json::parse(answer->body, nullptr, false);
          if (reply.is_object() && reply.contains("eventId") && reply["eventId"].is_string()) {
            made = reply["eventId"].get<std::string>();
          }
        } else if (kind == Delete) {
          made.clear();
        } else if (kind == Refresh) {
          auto session = nlohmann::json::parse(answer->body, nullptr, false);
          if (session.is_object() && session.contains("access_token") && session.contains("refresh_token")) {
            access = session["access_token"].get<std::string>();
            refresh = session["refresh_token"].get<std::string>();
            auth = {{"Authorization", "Bearer " + access}};
          }
        }
      }
    });
  }
  for (auto &t : threads) t.join();
  if (unsigned_clients > 0) {
    std::printf("%d clients couldn’t sign in and made no refreshes\n", unsigned_clients.load());
  }

  std::size_t all_failed = 0, all_count = 0;
  std::vector<double> all;
  for (int k = 0; k < Kinds; ++k) {
    Tally merged;
    for (auto &per_client : tallies) {
      auto &t = per_client[static_cast<std::size_t>(k)];
      merged.ms.insert(merged.ms.end(), t.ms.begin(), t.ms.end());
      merged.failed += t.failed;
      if (merged.first_failure.empty()) merged.first_failure = t.first_failure;
    }
    std::sort(merged.ms.begin(), merged.ms.end());
    all.insert(all.end(), merged.ms.begin(), merged.ms.end());
    all_failed += merged.failed;
    all_count += merged.ms.size() + merged.failed;
    std::printf("%-7s %7zu requests, %zu failed: median %.1f ms, p99 %.1f ms, slowest %.1f ms\n", kKindNames[k],
                merged.ms.size() + merged.failed, merged.failed, percentile(merged.ms, 50), percentile(merged.ms, 99),
                merged.ms.empty() ? 0.0 : merged.ms.back());
    if (!merged.first_failure.empty()) std::printf("        first failure: %s\n", merged.first_failure.c_str());
  }
  std::sort(all.begin(), all.end());
  std::printf("load: %d clients, %d users, %d s, %zu requests (%.0f/s), %zu errors: median %.1f ms, p99 %.1f ms\n",
              clients, static_cast<int>(users.size()), seconds, all_count, static_cast<double>(all_count) / seconds,
              all_failed, percentile(all, 50), percentile(all, 99));
  return all_failed == 0 && unsigned_clients == 0 ? 0 : 1;
}
