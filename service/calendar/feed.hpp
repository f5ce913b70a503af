// The CalendarFeed document for a date: the range it covers, and the
// occurrences of every readable calendar in it, merged across accounts. Pure:
// the endpoint reads the store and hands the records in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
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
std::string too_many_events(const std::string &name);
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

// What the feed learnt about each series, kept with everything it follows
// from, so that a change to one event doesn't make every other series be
// walked again:
// - its last start: a feed passes over series that ended before its range
//   (a COUNT is only known by walking from the first occurrence), so its cost
//   follows what is in the range, not the years of history stored;
// - its occurrences in the last window it was expanded for (libical builds
//   an ICU calendar for every walk, the larger part of a feed's time).
// Both memos count feed builds: an entry no recent build used (a range
// looked at once, an event since deleted) is let go of when the service goes
// quiet, so memory a burst of many users took goes back.
class MemoClock {
public:
  // Called once per feed build, before it asks.
  void tick() { now_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t now() const { return now_.load(std::memory_order_relaxed); }

private:
  std::atomic<std::uint64_t> now_{1};
};

class SeriesMemo : public MemoClock {
public:
  std::optional<Wall> last_start(const std::string &key, const EventRecord &event);
  Result<Expansion> occurrences(const std::string &key, const EventRecord &event, const Window &window,
                                const date::time_zone *floating, const std::set<std::string> &overridden);
  // Drops what none of the last `builds` builds used; answers how many went.
  std::size_t forget_unused(std::uint64_t builds);

private:
  struct Known {
    std::string end_basis; // start, rule, kind and extra dates
    std::optional<Wall> last;
    std::string walk_basis; // everything expand() reads, and the window
    std::shared_ptr<const Expansion> found;
    std::uint64_t used = 0;
  };
  // Every feed asks about every series, from as many threads as there are
  // readers: the series are spread over locks of their own, and a lock is held
  // only to look up or swap an entry.
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, Known> known;
  };
  static constexpr std::size_t kShards = 64;
  Shard &shard(const std::string &key);
  std::array<Shard, kShards> shards_;
};

// The feed text of each event's occurrences, kept with everything it was
// written from. After a change the feed is built again for a calendar that
// differs in one event: the others' texts are taken as they were, not
// written out again (formatting times and escaping texts was most of a
// build). What a text was written from is compared in full, never trusted to
// a version number: a row written anew under the same id is told apart.
class EntryMemo : public MemoClock {
public:
  struct Made {
    Occurrence occurrence;
    std::string provider_id;
    bool recurring = false;
    std::shared_ptr<const std::string> json;
  };
  struct Known {
    EventRecord event;
    CalendarRecord calendar;
    std::string user_email;
    const date::time_zone *zone = nullptr;
    std::vector<Made> made; // in the order the expansion gave them
  };
  std::shared_ptr<const Known> find(const std::string &key);
  void keep(const std::string &key, std::shared_ptr<const Known> known);
  // As SeriesMemo::forget_unused.
  std::size_t forget_unused(std::uint64_t builds);
  std::size_t bytes();

private:
  struct Slot {
    std::shared_ptr<const Known> known;
    std::uint64_t used = 0;
  };
  // Every feed asks about every event from many threads at once, as for
  // the series memo.
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, Slot> known;
    std::size_t bytes = 0;
  };
  static constexpr std::size_t kShards = 64;
  Shard &shard(const std::string &key);
  std::array<Shard, kShards> shards_;
};

// The most occurrences one feed carries. A very busy six weeks — a team's
// calendars with 50 meetings a day and ten hourly shift reminders on top —
// come to some 12,000; 30,000 is some 700 a day over the range, more than any
// grid can show, and about 15 MB of text (a million are half a gigabyte).
// The expansion stops at the bound: what would not fit is never built.
inline constexpr std::size_t kMaxFeedOccurrences = 30000;

struct FeedInput {
  std::string user_email; // marks the user's own guest entry
  std::vector<AccountRecord> accounts;
  std::vector<CalendarEvents> calendars;
  std::vector<std::string> errors; // accounts that could not be read
  FeedRange range;
  const date::time_zone *floating;   // reads floating times
  SeriesMemo *series_memo = nullptr; // kept between feeds, when given
  EntryMemo *entry_memo = nullptr;   // likewise
  std::size_t max_occurrences = kMaxFeedOccurrences;
};

// The feed as JSON text, written as it is built.
std::string build_feed_text(const FeedInput &input);
// The same, parsed: for callers that look inside.
nlohmann::json build_feed(const FeedInput &input);

// One FeedEvent: the occurrence of `event` with the feed's id
// `account|calendar|provider_id`, its times written in `zone`.
nlohmann::json feed_event(const EventRecord &event, const Occurrence &occurrence, const std::string &provider_id,
                          bool recurring, const CalendarRecord &calendar, const std::string &user_email,
                          const date::time_zone *zone);

// The CSS colour of a Google event colour id, or nothing.
std::optional<std::string> event_color(const std::string &color_id);

} // namespace plumdial::calendar
