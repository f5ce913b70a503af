#include "api/search.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <tuple>

#include "api/bearer.hpp"
#include "api/events.hpp"
#include "calendar/event_search.hpp"
#include "calendar/feed.hpp"
#include "calendar/occurrence_ids.hpp"
#include "calendar/zones.hpp"
#include "common/log.hpp"

namespace plumdial::api {

namespace {

namespace search = calendar::search;

// A hit placed in time: ranked first, and written as a FeedEvent only when it
// is among those answered (writing is most of the cost of a common word).
struct Found {
  int title_rank;
  std::chrono::seconds distance;
  std::string id; // orders equals the same way every time
  const storage::SearchHit *hit;
  const calendar::CalendarRecord *calendar;
  calendar::Occurrence occurrence;
  std::string provider_id;
  bool recurring;
};

std::string calendar_key(std::string_view account_id, std::string_view calendar_id) {
  return std::string(account_id) + '\n' + std::string(calendar_id);
}

// Where each series met lately falls nearest to a date, kept between answers:
// walking a rule is most of a search's cost, and a person typing a query asks
// about the same series with every letter. The key holds everything the walk
// reads, so a changed series is walked again.
class NearestMemo {
public:
  std::optional<calendar::Occurrence> find(const std::string &key) {
    std::lock_guard lock(mutex_);
    auto found = known_.find(key);
    if (found == known_.end()) return std::nullopt;
    return found->second;
  }
  void keep(const std::string &key, const calendar::Occurrence &occurrence) {
    std::lock_guard lock(mutex_);
    // Forgotten all at once when full: the next searches fill it again.
    if (known_.size() >= kKept) known_.clear();
    known_.emplace(key, occurrence);
  }

private:
  static constexpr std::size_t kKept = 50000;
  std::mutex mutex_;
  std::unordered_map<std::string, calendar::Occurrence> known_;
};

std::string walk_key(const std::string &account_id, const calendar::EventRecord &e,
                     const std::set<std::string> &overridden, calendar::Instant anchor) {
  std::string key = account_id + '\n' + e.calendar_id + '\n' + e.id + '\n' + std::to_string(e.version) + '\n' +
                    e.start + '\n' + e.end + '\n' + e.zone + '\n' + e.rrule + '\n' + (e.all_day ? "1" : "0") +
                    std::to_string(e.start_later) + std::to_string(e.end_later) + '\n' +
                    std::to_string(anchor.time_since_epoch().count());
  for (const auto *list : {&e.exdates, &e.rdates}) {
    key += '\n';
    for (const auto &item : *list) key += item + ',';
  }
  key += '\n';
  for (const auto &item : overridden) key += item + ',';
  return key;
}

// The rows of each series a search met, read once per answer.
class Series {
public:
  Series(storage::CalendarStore &store, std::string_view user_id) : store_(store), user_id_(user_id) {}
  const std::vector<calendar::EventRecord> &rows(const std::string &account_id, const calendar::EventRecord &e) {
    const auto key = calendar_key(account_id, e.calendar_id) + '\n' + e.uid;
    auto found = known_.find(key);
    if (found != known_.end()) return found->second;
    auto read = store_.events_with_uid(user_id_, account_id, e.calendar_id, e.uid);
    if (!read) log_line("couldn’t read a series for a search: " + read.error().message);
    return known_.emplace(key, read ? std::move(*read) : std::vector<calendar::EventRecord>{}).first->second;
  }

private:
  storage::CalendarStore &store_;
  std::string user_id_;
  std::map<std::string, std::vector<calendar::EventRecord>> known_;
};

// The hit's occurrence nearest to the anchor, or nothing when it has none.
std::optional<Found> found_event(const storage::SearchHit &hit, const calendar::CalendarRecord &calendar,
                                 const search::Terms &terms, calendar::Instant anchor, Series &series,
                                 NearestMemo &memo, const date::time_zone *floating) {
  const auto &e = hit.event;
  std::optional<calendar::Occurrence> occurrence;
  std::string provider_id = e.id;
  bool recurring = false;
  if (!e.recurrence_id.empty()) {
    // A changed occurrence: one event of its own, under the id of the
    // occurrence it replaces.
    auto alone = e;
    alone.rrule.clear();
    alone.rdates.clear();
    alone.exdates.clear();
    occurrence = search::nearest_occurrence(alone, anchor, floating, {});
    const auto &rows = series.rows(hit.account_id, e);
    auto master = std::ranges::find_if(rows, [](const auto &row) { return row.recurrence_id.empty(); });
    recurring = true;
    if (master != rows.end()) provider_id = calendar::occurrence_feed_id(*master, e.recurrence_id, floating);
  } else if (calendar::is_series(e)) {
    std::set<std::string> overridden;
    for (const auto &row : series.rows(hit.account_id, e)) {
      if (!row.recurrence_id.empty()) overridden.insert(row.recurrence_id);
    }
    const auto key = walk_key(hit.account_id, e, overridden, anchor);
    occurrence = memo.find(key);
    if (!occurrence) {
      occurrence = search::nearest_occurrence(e, anchor, floating, overridden);
      if (occurrence) memo.keep(key, *occurrence);
    }
    recurring = true;
    if (occurrence) provider_id = calendar::occurrence_event_id(e.id, *occurrence);
  } else {
    occurrence = search::nearest_occurrence(e, anchor, floating, {});
  }
  if (!occurrence) return std::nullopt;
  const auto start = search::start_of(*occurrence, floating);
  std::string id = calendar.account_id + '|' + calendar.id + '|' + provider_id;
  return Found{search::title_rank(terms, e.title),
               start < anchor ? anchor - start : start - anchor,
               std::move(id),
               &hit,
               &calendar,
               std::move(*occurrence),
               std::move(provider_id),
               recurring};
}

nlohmann::json written(const Found &found, const std::string &user_email, const date::time_zone *floating) {
  const auto &e = found.hit->event;
  const auto *zone = e.zone.empty() ? floating : calendar::find_zone(e.zone);
  if (!zone) zone = floating;
  return calendar::feed_event(e, found.occurrence, found.provider_id, found.recurring, *found.calendar, user_email,
                              zone);
}

} // namespace

void register_event_search(http::Router &router, storage::CalendarStore &calendars,
                           storage::EventSearchStore &search_store, const date::time_zone *floating) {
  router.add(
      http::Method::Get, "/api/google/events/search",
      [&calendars, &search_store, floating, memo = std::make_shared<NearestMemo>()](const http::Request &request) {
        if (!request.caller) return http::error_response(401, texts::kSignInNeeded);
        auto date_text = request.query_value("date");
        auto day = date_text ? calendar::parse_date(*date_text) : std::nullopt;
        if (!day) return http::error_response(400, texts::kDateInvalid);
        const auto &caller = *request.caller;
        const auto terms = search::terms_of(request.query_value("q").value_or(""));
        nlohmann::json answer{{"events", nlohmann::json::array()}};
        if (terms.words.empty()) return http::json_response(200, answer);

        auto owned = calendars.calendars(caller.user_id);
        if (!owned) {
          log_line("couldn’t search events: " + owned.error().message);
          return http::error_response(500, texts::kSearchUnavailable);
        }
        std::map<std::string, calendar::CalendarRecord> by_key;
        for (auto &c : *owned) by_key.emplace(calendar_key(c.account_id, c.id), std::move(c));

        const auto anchor = calendar::to_utc(calendar::Wall{day->time_since_epoch()}, floating);
        Series series(calendars, caller.user_id);
        // Found keeps pointers to its hit: a deque never moves what it holds.
        std::deque<storage::SearchHit> hits;
        std::vector<Found> found;
        search::Leaders leaders(kMaxSearchResults);
        // Hits come in the store's order: once none still to come can be
        // among those shown, the rest are never read.
        const auto take = [&](storage::SearchHit &&hit) {
          if (leaders.settled(hit.place)) return false;
          // The store searched the user's accounts only; a calendar not
          // listed for them is not shown either.
          auto calendar = by_key.find(calendar_key(hit.account_id, hit.event.calendar_id));
          if (calendar == by_key.end()) return true;
          auto one =
              found_event(hits.emplace_back(std::move(hit)), calendar->second, terms, anchor, series, *memo, floating);
          if (!one) return true;
          leaders.add(one->title_rank, one->distance, one->id);
          found.push_back(std::move(*one));
          return true;
        };
        auto searched = search_store.each_search_hit(caller.user_id, terms, calendar::format_date(*day),
                                                     storage::kMaxSearchCandidates, take);
        if (!searched) {
          log_line("couldn’t search events: " + searched.error().message);
          return http::error_response(500, texts::kSearchUnavailable);
        }
        const auto shown = std::min(found.size(), kMaxSearchResults);
        std::ranges::partial_sort(
            found, found.begin() + static_cast<std::ptrdiff_t>(shown), [](const Found &a, const Found &b) {
              return std::tie(a.title_rank, a.distance, a.id) < std::tie(b.title_rank, b.distance, b.id);
            });
        for (std::size_t i = 0; i < shown; ++i) answer["events"].push_back(written(found[i], caller.email, floating));
        return http::json_response(200, answer);
      });
}

} // namespace plumdial::api
