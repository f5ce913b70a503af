// The built-in engine: turns a read request (phrases.hpp) into questions to
// the user's calendar and tasks and changes to them, and phrases the answer.
// It acts only through `Tools`, which the endpoint binds to the same routes
// the window calls, so every check a change from the window meets holds here
// too. Nothing is written for a question, and nothing beyond the one event or
// task the request names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/phrases.hpp"

namespace plumdial::assistant {

// One occurrence as the feed gives it.
struct FeedItem {
  nlohmann::json raw; // the FeedEvent
  std::string id;     // FeedEvent id
  std::string title;
  bool all_day = false;
  calendar::Instant start{};
  calendar::Instant end{};
  Days start_day{};
  Days end_day{};            // exclusive
  std::string self_response; // the user's own answer, when invited
};

struct Answer {
  int status = 200;
  nlohmann::json body;
};

class Tools {
public:
  virtual ~Tools() = default;
  // The user's occurrences touching [from, to) (days in the user's zone), and
  // the calendars new events may go to (the first is the default).
  struct Events {
    std::vector<FeedItem> items;
    std::vector<nlohmann::json> writable; // {accountId, calendarId}
  };
  virtual std::optional<Events> events(Days from, Days to) = 0;
  virtual Answer change_event(const nlohmann::json &request) = 0;        // an EventChangeRequest
  virtual Answer tasks(const std::optional<nlohmann::json> &change) = 0; // GET without, POST with
  virtual std::string new_id() = 0;
};

struct Reference {
  std::string event_id;
  std::string label;
};

struct Reply {
  std::string message;
  bool changed = false;
  std::vector<Reference> references;
};

// What a user's conversation remembers between requests, kept on the
// service: a history entry from the client can't stand for a choice offered
// or an event touched, since the client could have written it.
struct Memory {
  Request waiting;                      // the request that asked back
  std::vector<FeedItem> candidates;     // what it offered
  std::optional<FeedItem> last_touched; // the event the last change made or changed
};

Reply plan(const Request &request, const Clock &clock, Tools &tools, Memory &memory);

// "9:30 AM", "9–10 AM", "Tuesday, January 5".
std::string time_text(int minute);
std::string span_text(int from, int to);
std::string day_text(Days day);

} // namespace plumdial::assistant
