/*
 * Turns a plain-language message into calendar and task actions, and a recording into text, each
 * behind its own POST route. A message is checked by read_asked(), then, under its user's
 * conversation lock, compared with the kept replies and, when new, planned with RouteTools, which
 * calls the service's own handlers in-process. The reply becomes one JSON value, kept for retries
 * and rendered by answer() as JSON or an event stream. Conversations live in memory, so a restart
 * forgets them. Recordings use none of that state: they are checked, then transcribed under a
 * separate lock.
 */
#include "assistant/endpoint.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "assistant/planner.hpp"
#include "assistant/texts.hpp"
#include "assistant/wav_check.hpp"
#include "calendar/change_request.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/json_route.hpp"

namespace plumdial::assistant {

namespace {

using nlohmann::json;

// Counted in UTF-8 characters after trimming, so surrounding blanks don't use up the allowance and
// accented text isn't charged per byte.
constexpr std::size_t kMaxMessage = 2000;
constexpr std::size_t kMaxHistory = 10;
// An answer listing a busy week runs to a few thousand characters.
constexpr std::size_t kMaxHistoryText = 8000;
constexpr std::size_t kMaxRequestId = 128;
// Replies kept per user for retried requests: a retry follows within moments.
constexpr std::size_t kKeptReplies = 32;
constexpr std::string_view kSignInNeeded = "Sign in to Plumdial to continue.";

// The message is stored beside the id so that a true retry can be told from an id used again for
// something else. The reply is stored as JSON, before rendering, so a retry may ask for the other
// form (stream or not) and still get the same content.
struct Kept {
  std::string request_id;
  std::string message;
  json reply;
};

// One user's conversation. Its lock is held for a whole request: a user's
// requests run one at a time, so a retry sent while the first is still
// running waits for it and then gets its answer.
struct Conversation {
  std::mutex mutex;
  // Carried from one request to the next by plan(). Touch it only with the mutex held.
  Memory memory;
  // Oldest first: new replies go to the back and the front is dropped once there are more than
  // kKeptReplies.
  std::deque<Kept> kept;
};

// Hands out one Conversation per user id. Its own mutex covers only the map lookup, not the
// request that follows, so one user's slow request doesn't hold up another user's.
class Conversations {
public:
  std::shared_ptr<Conversation> of(const std::string &user_id) {
    std::lock_guard lock(mutex_);
    // operator[] inserts an empty pointer for a new user, which the next line fills. Both happen
    // under the lock, so two first requests from one user get the same Conversation and hence the
    // same mutex.
    auto &slot = by_user_[user_id];
    if (!slot) slot = std::make_shared<Conversation>();
    return slot;
  }

private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Conversation>> by_user_;
};

std::string trimmed(std::string_view s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // The last position can't be npos here, since a non-blank character was found above. For "  hi "
  // first is 2 and last is 3, giving a length of 3 - 2 + 1 = 2.
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

// date::current_zone() throws when the machine's zone can't be determined; falling back to UTC
// keeps such a request answerable.
const date::time_zone *machine_zone() {
  try {
    return date::current_zone();
  } catch (const std::exception &) {
    return date::locate_zone("UTC");
  }
}

// Accepts 1 to 128 ASCII-style id characters. The lambda takes unsigned char because std::isalnum
// is undefined for negative values, which bytes above 127 would be as plain char.
bool plain_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxRequestId &&
         std::ranges::all_of(id, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// A request that passed read_asked(). An empty request_id means none was sent, since plain_id()
// refuses an empty one, and zone is then never null.
struct Asked {
  std::string message;
  bool stream = false;
  std::string request_id;
  const date::time_zone *zone = nullptr;
};

// Checks the fields in turn and returns the first refusal as a 400. Optional fields may be absent
// or null, which mean the same; a value of the wrong type is refused rather than ignored.
Result<Asked, http::JsonError> read_asked(const json &body) {
  auto refuse = [](std::string_view why) { return http::JsonError{400, std::string(why)}; };
  if (!body.is_object()) return refuse(texts::kMessageMissing);
  Asked asked;
  auto message = body.find("message");
  if (message == body.end() || !message->is_string()) return refuse(texts::kMessageMissing);
  asked.message = trimmed(message->get<std::string>());
  if (asked.message.empty()) return refuse(texts::kMessageMissing);
  if (text::utf8_length(asked.message) > kMaxMessage) return refuse(texts::kMessageTooLong);
  if (auto stream = body.find("stream"); stream != body.end() && !stream->is_null()) {
    if (!stream->is_boolean()) return refuse(texts::kRequestIdInvalid);
    asked.stream = stream->get<bool>();
  }
  if (auto id = body.find("requestId"); id != body.end() && !id->is_null()) {
    if (!id->is_string() || !plain_id(id->get<std::string>())) return refuse(texts::kRequestIdInvalid);
    asked.request_id = id->get<std::string>();
  }
  asked.zone = machine_zone();
  if (auto zone = body.find("timeZone"); zone != body.end() && !zone->is_null()) {
    // A zone that isn't a string becomes nullptr and takes the same refusal as an unknown name.
    // The machine's zone stands only when the field is absent or null.
    asked.zone = zone->is_string() ? calendar::find_zone(zone->get<std::string>()) : nullptr;
    if (!asked.zone) return refuse(texts::kZoneInvalid);
  }
  // The history is checked for its form only: nothing in it is taken as a
  // choice made or an event touched (the conversation keeps those itself).
  if (auto history = body.find("history"); history != body.end() && !history->is_null()) {
    if (!history->is_array() || history->size() > kMaxHistory) return refuse(texts::kHistoryInvalid);
    for (const auto &entry : *history) {
      if (!entry.is_object() || !entry.contains("role") || !entry.contains("text"))
        return refuse(texts::kHistoryInvalid);
      const auto &role = entry["role"];
      const auto &said = entry["text"];
      if (!role.is_string() || (role != "user" && role != "assistant") || !said.is_string() ||
          text::utf8_length(said.get<std::string>()) > kMaxHistoryText) {
        return refuse(texts::kHistoryInvalid);
      }
    }
  }
  return asked;
}

// Reads the dateTime of a start or end object. Anything else gives nullopt, which makes item_of()
// drop the event.
std::optional<calendar::Instant> instant(const json &time) {
  if (!time.is_object()) return std::nullopt;
  if (auto dt = time.find("dateTime"); dt != time.end() && dt->is_string()) {
    return calendar::parse_instant(dt->get<std::string>());
  }
  return std::nullopt;
}

// Converts one feed event into the engine's form, or nullopt when its times can't be read. A start
// holding "date" makes it an all-day item with days set; otherwise start and end are instants. The
// untouched event stays in raw.
std::optional<FeedItem> item_of(const json &event, const std::string &email) {
  if (!event.is_object() || !event.contains("start") || !event.contains("end")) return std::nullopt;
  FeedItem item;
  item.raw = event;
  item.id = event.value("id", "");
  item.title = event.value("title", "");
  const auto &start = event["start"], &end = event["end"];
  if (start.is_object() && start.contains("date")) {
    auto a = calendar::parse_date(start.value("date", "")), b = calendar::parse_date(end.value("date", ""));
    if (!a || !b) return std::nullopt;
    item.all_day = true;
    item.start_day = *a;
    item.end_day = *b;
  } else {
    auto a = instant(start), b = instant(end);
    if (!a || !b) return std::nullopt;
    item.start = *a;
    item.end = *b;
  }
  if (auto guests = event.find("guestDetails"); guests != event.end() && guests->is_array()) {
    for (const auto &g : *guests) {
      // The caller's own guest entry is known by its self flag or by address. The empty check
      // keeps a caller without an e-mail from matching guests that have none either.
      if (g.is_object() && (g.value("self", false) || (!email.empty() && g.value("email", "") == email))) {
        item.self_response = g.value("responseStatus", "");
      }
    }
  }
  return item;
}

// The engine's tools, bound to the routes of this router for one caller.
class RouteTools : public Tools {
public:
  // Both arguments are held by reference, so this object must not outlive the request it serves.
  RouteTools(const http::Router &router, const http::Request &outer) : router_(router), outer_(outer) {}

  // Reads feeds one after another until they reach `to`. If a feed answers range.to as 1 February,
  // the next read asks for 1 February. A failed read gives nullopt instead of a partial list, so
  // the engine can't mistake an outage for free time. Items are not cut to the asked range.
  std::optional<Events> events(Days from, Days to) override {
    Events out;
    std::set<std::string> seen;
    Days date = from;
    // Each feed covers a month's grid or more from its date: a few cover any range asked.
    for (int reads = 0; date < to && reads < 6; ++reads) {
      auto answer = call(http::Method::Get, "/api/google/events", {{"date", calendar::format_date(date)}}, "");
      if (answer.status != 200 || !answer.body.is_object()) return std::nullopt;
      const auto &feed = answer.body;
      if (out.writable.empty()) out.writable = writable(feed);
      for (const auto &event : feed.value("events", json::array())) {
        auto item = item_of(event, outer_.caller ? outer_.caller->email : "");
        // Neighbouring feeds can both hold an event near their border; the set keeps its first
        // copy. The id is inserted before the item is moved from.
        if (item && seen.insert(item->id).second) out.items.push_back(std::move(*item));
      }
      auto next = calendar::parse_date(feed.value("range", json::object()).value("to", ""));
      // Without an end later than the current date the loop would ask for the same feed again, so
      // it stops with what it has.
      if (!next || *next <= date) break;
      date = *next;
    }
    return out;
  }

  Answer change_event(const json &request) override {
    return call(http::Method::Post, "/api/google/events/change", {}, http::dump_json(request));
  }

  // No value reads the task list; a value is posted as a change.
  Answer tasks(const std::optional<json> &change) override {
    if (!change) return call(http::Method::Get, "/api/tasks", {}, "");
    return call(http::Method::Post, "/api/tasks", {}, http::dump_json(*change));
  }

  std::string new_id() override { return crypto::random_uuid(); }

private:
  // The local account's calendars first: they are the user's own.
  static std::vector<json> writable(const json &feed) {
    std::vector<json> out;
    for (const auto &c : feed.value("calendars", json::array())) {
      const auto role = c.value("accessRole", "owner");
      if (role != "owner" && role != "writer") continue;
      json entry{{"accountId", c.value("accountId", "")}, {"calendarId", c.value("id", "")}};
      const bool local = entry["accountId"].get<std::string>().starts_with("local:");
      const bool primary = entry["calendarId"] == "primary";
      // Only the local primary calendar jumps to the front. The others are appended and keep the
      // feed's order.
      out.insert(local && primary ? out.begin() : out.end(), std::move(entry));
    }
    return out;
  }

  // Runs another route's handler directly, without a network round trip. The inner request takes
  // the caller and remote address from the outer one, so that handler judges the same user.
  Answer call(http::Method method, const std::string &path, std::multimap<std::string, std::string> query,
              std::string body) {
    http::Request inner;
    inner.method = method;
    inner.path = path;
    inner.query = std::move(query);
    inner.remote_address = outer_.remote_address;
    inner.caller = outer_.caller;
    if (!body.empty()) {
      inner.headers.set("Content-Type", "application/json");
      inner.body = std::move(body);
    }
    auto found = router_.find(method, path);
    auto *route = std::get_if<http::Router::Found>(&found);
    if (!route) return {500, json::object()};
    inner.path_params = route->params;
    auto response = (*route->handler)(inner);
    // A handler may answer with a shared body instead of its own string; the shared one wins when
    // set.
    const auto &text = response.shared_body ? *response.shared_body : response.body;
    Answer answer{response.status, json::object()};
    // Parsing is asked not to throw. A body that isn't JSON leaves an empty object beside the real
    // status, so callers can still judge the outcome.
    auto parsed = json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) answer.body = std::move(parsed);
    return answer;
  }

  const http::Router &router_;
  const http::Request &outer_;
};

json reply_json(const Reply &reply) {
  json refs = json::array();
  for (const auto &r : reply.references) refs.push_back({{"eventId", r.event_id}, {"label", r.label}});
  return {{"message", reply.message}, {"changed", reply.changed}, {"eventReferences", refs}};
}

http::Response answer(const Asked &asked, const json &reply) {
  if (!asked.stream) {
    auto response = http::json_response(200, reply);
    response.headers.set("Cache-Control", "no-store");
    return response;
  }
  // The built-in engine has its whole answer at once: one message record with
  // the whole text, then the result.
  http::Response response;
  response.status = 200;
  response.content_type = "text/event-stream; charset=utf-8";
  response.headers.set("Cache-Control", "no-store");
  // The blank line ends a record. Line breaks inside the reply are escaped by JSON, so a
  // multi-line list can't end its record early.
  response.body = "data: " + http::dump_json({{"type", "message"}, {"text", reply.value("message", "")}}) + "\n\n" +
                  "data: " + http::dump_json({{"type", "result"}, {"data", reply}}) + "\n\n";
  return response;
}

} // namespace

// The handler keeps a reference to the router and looks routes up per request, so the router must
// live as long as the handler can run. The conversations are shared by pointer because the handler
// may be copied.
void register_assistant(http::Router &router, EndpointSettings settings) {
  auto conversations = std::make_shared<Conversations>();
  router.add(http::Method::Post, "/api/assistant",
             [&router, conversations, settings](const http::Request &request) -> http::Response {
               if (!request.caller) return http::error_response(401, kSignInNeeded);
               auto body = http::read_json_body(request);
               if (!body) return http::to_response(body.error());
               auto asked = read_asked(std::get<json>(body));
               if (!asked) return http::to_response(asked.error());

               auto conversation = conversations->of(request.caller->user_id);
               std::lock_guard lock(conversation->mutex);
               if (!asked->request_id.empty()) {
                 // Runs before any planning, so a retry acts on nothing. The same id with a
                 // different message is a 409, as neither the old reply nor a new action would be
                 // clearly right.
                 for (const auto &kept : conversation->kept) {
                   if (kept.request_id != asked->request_id) continue;
                   if (kept.message != asked->message) {
                     return http::error_response(409, texts::kRequestIdReused);
                   }
                   return answer(*asked, kept.reply);
                 }
               }
               // The time is taken after the lock is won, so a request that waited is read against
               // the moment it actually runs.
               const Clock clock{date::floor<std::chrono::seconds>(settings.now()), asked->zone};
               RouteTools tools(router, request);
               auto reply = reply_json(plan(read_request(asked->message, clock), clock, tools, conversation->memory));
               if (!asked->request_id.empty()) {
                 // Stored before the lock is released, so a waiting retry finds it. The 33rd kept
                 // reply pushes out the first.
                 conversation->kept.push_back({asked->request_id, asked->message, reply});
                 if (conversation->kept.size() > kKeptReplies) conversation->kept.pop_front();
               }
               return answer(*asked, reply);
             });
}

// Checks the sign-in and the recording before taking the lock, so a bad upload is refused without
// waiting for a running transcription.
void register_transcription(http::Router &router, std::shared_ptr<Transcriber> transcriber) {
  auto one_at_a_time = std::make_shared<std::mutex>();
  router.add(http::Method::Post, kTranscribePath,
             [transcriber, one_at_a_time](const http::Request &request) -> http::Response {
               if (!request.caller) return http::error_response(401, kSignInNeeded);
               const http::FormPart *audio = nullptr;
               for (const auto &part : request.form_parts) {
                 // When several parts are named "audio", the last one is used.
                 if (part.name == "audio") audio = &part;
               }
               if (!audio) return http::error_response(400, texts::kRecordingMissing);
               if (auto problem = wav_problem(audio->content)) return http::error_response(400, *problem);
               std::lock_guard lock(*one_at_a_time);
               auto text = transcriber->transcribe(audio->content);
               if (!text) {
                 // The recording itself is never logged, only what went wrong.
                 log_line("couldn’t transcribe a recording: " + text.error().message);
                 return http::error_response(502, texts::kTranscriptionFailed);
               }
               auto said = trimmed(*text);
               // A transcript of nothing but blanks is empty after trimming and is reported as no
               // speech, not as a success with empty text.
               if (said.empty()) return http::error_response(422, texts::kNoSpeech);
               auto response = http::json_response(200, {{"text", said}});
               response.headers.set("Cache-Control", "no-store");
               return response;
             });
}

} // namespace plumdial::assistant
