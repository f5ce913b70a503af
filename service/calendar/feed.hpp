// The CalendarFeed document for a date: the range it covers, and the
// occurrences of every readable calendar in it, merged across accounts. Pure:
// the endpoint reads the store and hands the records in.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/model.hpp"
#include "calendar/recurrence.hpp"

namespace plumdial::calendar {

namespace texts {
// <name> is the calendar's name.
std::string calendar_unreadable(const std::string &name);
std::string events_unreadable(const std::string &name);
} // namespace texts

// [from, to): the six-week month grid of `date` (weeks start on Monday) and
// the eight days from `date`, whichever reach further.
struct FeedRange {
  Days from;
  Days to;
};
FeedRange feed_range(Days date);

// The instants that hold every moment of the range in any zone: local
// midnights lie between UTC−12 and UTC+14.
Window window_for(const FeedRange &range);

struct CalendarEvents {
  CalendarRecord calendar;
  // Nothing when the calendar could not be read.
  std::optional<std::vector<EventRecord>> events;
};

// Each series' last start, remembered with what it follows from: a feed passes over the
// series that ended before its range without walking them again (a COUNT is
// only known by walking a series from its first occurrence), so its cost
// follows what is in the range, not the years of history stored.
class SeriesEnds {
public:
  std::optional<Wall> last_start(const std::string &key, const EventRecord &event);

private:
  struct Known {
    std::string basis; // start, rule, kind and extra dates
    std::optional<Wall> last;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Known> known_;
};

struct FeedInput {
  std::string user_email; // marks the user's own guest entry
  std::vector<AccountRecord> accounts;
  std::vector<CalendarEvents> calendars;
  std::vector<std::string> errors; // accounts that could not be read
  FeedRange range;
  const date::time_zone *floating; // reads floating times
  SeriesEnds *series_ends = nullptr; // remembered between feeds, when given
};

nlohmann::json build_feed(const FeedInput &input);

// One FeedEvent: the occurrence of `event` with the feed's id
// `account|calendar|provider_id`, its times written in `zone`.
nlohmann::json feed_event(const EventRecord &event, const Occurrence &occurrence, const std::string &provider_id,
                          bool recurring, const CalendarRecord &calendar, const std::string &user_email,
                          const date::time_zone *zone);

// The CSS colour of a Google event colour id, or nothing.
std::optional<std::string> event_color(const std::string &color_id);

} // namespace plumdial::calendar
