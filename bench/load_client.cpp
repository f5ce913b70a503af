// The load generator of bench/load.sh: a number of clients, each on its own
// keep-alive connection, sending one request after another (no pause: the
// hardest case for the service) for a fixed time. Each request is one of
//   read    GET /api/google/events for the bench date (the window's reload)
//   create  POST /api/google/events/change creating a 30-minute event
//   update  POST /api/google/events/change moving the event the client made last
// picked at random with fixed shares and a fixed seed per client. Client i
// acts as user i modulo the number of users. Prints, per kind, the count, the
// median, p99 and the slowest answer and the failures (transport errors and
// any status outside 2xx), then one summary line.
//
//   load_client ORIGIN USERS_FILE CLIENTS SECONDS [READ% CREATE%] [DATE]
//
// USERS_FILE holds one user a line: bearer token, account id, calendar id.
// Traffic goes to ORIGIN only, which load.sh sets to the service on loopback.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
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
  std::string token, account, calendar;
};

enum Kind { Read, Create, Update, Kinds };
constexpr const char *kKindNames[Kinds] = {"read", "create", "update"};

struct Tally {
  std::vector<double> ms;
  std::size_t failed = 0;
  std::string first_failure;
};

std::string two(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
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

} // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::cerr << "usage: load_client ORIGIN USERS_FILE CLIENTS SECONDS [READ% CREATE%] [DATE]\n";
    return 2;
  }
  const std::string origin = argv[1];
  const int clients = std::stoi(argv[3]);
  const int seconds = std::stoi(argv[4]);
  const int read_share = argc > 5 ? std::stoi(argv[5]) : 70;
  const int create_share = argc > 6 ? std::stoi(argv[6]) : 15;
  const std::string day = argc > 7 ? argv[7] : "2026-10-14";

  std::vector<User> users;
  {
    std::ifstream in(argv[2]);
    User user;
    while (in >> user.token >> user.account >> user.calendar) users.push_back(user);
  }
  if (users.empty() || clients <= 0 || seconds <= 0) {
    std::cerr << "load_client: no users, clients or time\n";
    return 2;
  }
  const std::string feed_path = "/api/google/events?date=" + day + "&refresh=0&desktopRefresh=0&overview=extended";

  std::vector<std::array<Tally, Kinds>> tallies(static_cast<std::size_t>(clients));
  std::atomic<int> ready{0};
  const auto until = Clock::now() + std::chrono::seconds(seconds) + std::chrono::milliseconds(200);
  std::vector<std::thread> threads;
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
      const httplib::Headers auth{{"Authorization", "Bearer " + user.token}};
      std::mt19937 random(static_cast<std::uint32_t>(1000 + i));
      std::uniform_int_distribution<int> share(0, 99);
      std::string made; // the last event this client created
      int serial = 0;
      ready++;
      while (ready.load() < clients) std::this_thread::yield();
      const auto start_at = Clock::now() + std::chrono::milliseconds(200);
      std::this_thread::sleep_until(start_at);
      while (Clock::now() < until) {
        const int pick = share(random);
        Kind kind = pick < read_share ? Read : pick < read_share + create_share || made.empty() ? Create : Update;
        nlohmann::json body;
        if (kind != Read) {
          const auto [start, end] = slot(random);
          body = {{"action", kind == Create ? "create" : "update"},
                  {"accountId", user.account},
                  {"calendarId", user.calendar},
                  {"eventId", kind == Create ? "" : made},
                  {"title", "Load " + std::to_string(i) + "-" + std::to_string(++serial)},
                  {"start", start},
                  {"end", end},
                  {"allDay", false},
                  {"timeZone", "Europe/Berlin"}};
        }
        const auto began = Clock::now();
        auto answer = kind == Read ? client.Get(feed_path, auth)
                                   : client.Post("/api/google/events/change", auth, body.dump(), "application/json");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        auto &t = tally[kind];
        if (!answer || answer->status < 200 || answer->status >= 300) {
          ++t.failed;
          if (t.first_failure.empty()) {
            t.first_failure = answer ? std::to_string(answer->status) + " " + answer->body.substr(0, 200)
                                     : httplib::to_string(answer.error());
          }
          continue;
        }
        t.ms.push_back(ms);
        if (kind == Create) {
          auto reply = nlohmann::json::parse(answer->body, nullptr, false);
          if (reply.is_object() && reply.contains("eventId") && reply["eventId"].is_string()) {
            made = reply["eventId"].get<std::string>();
          }
        }
      }
    });
  }
  for (auto &t : threads) t.join();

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
    std::printf("%-6s %7zu requests, %zu failed: median %.1f ms, p99 %.1f ms, slowest %.1f ms\n", kKindNames[k],
                merged.ms.size() + merged.failed, merged.failed, percentile(merged.ms, 50), percentile(merged.ms, 99),
                merged.ms.empty() ? 0.0 : merged.ms.back());
    if (!merged.first_failure.empty()) std::printf("       first failure: %s\n", merged.first_failure.c_str());
  }
  std::sort(all.begin(), all.end());
  std::printf("load: %d clients, %d users, %d s, %zu requests (%.0f/s), %zu errors: median %.1f ms, p99 %.1f ms\n",
              clients, static_cast<int>(users.size()), seconds, all_count, static_cast<double>(all_count) / seconds,
              all_failed, percentile(all, 50), percentile(all, 99));
  return all_failed == 0 ? 0 : 1;
}
