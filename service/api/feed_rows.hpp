// The event rows each calendar's last feed was built from, kept with the point
// of the store's change log they were read at. After a change a calendar
// differs in a row or two: only the rows changed since are read again, not
// every series and every event of six weeks (reading and decoding them was
// half of a feed's build). The answer is what events_near would give, in its
// order; where the log can't say what changed, every row is read.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "storage/calendar_store.hpp"

namespace plumdial::api {

class FeedRows {
public:
  // At most `max_calendars` calendars' rows and `max_rows` rows together.
  FeedRows(std::size_t max_calendars, std::size_t max_rows);

  struct Rows {
    std::vector<calendar::EventRecord> events;
    std::int64_t through = -1; // the change log's point they stand at; negative: not known
  };
  // The rows of the calendar that may touch [first_day, end_day). The kept
  // rows are handed over, not copied: give them back with keep() once used.
  Result<Rows> read(storage::CalendarStore &store, std::string_view user_id, std::string_view account_id,
                    std::string_view calendar_id, std::string_view first_day, std::string_view end_day);
  void keep(std::string_view user_id, std::string_view account_id, std::string_view calendar_id,
            std::string_view first_day, std::string_view end_day, Rows rows);
  // Keeps only the `calendars` most recently used (when the service is quiet).
  void shrink_to(std::size_t calendars);

  // More changed rows than this are read with the rest: one query beats many.
  static constexpr std::size_t kMostChangedRows = 256;

private:
  struct Kept {
    std::string key;
    std::string first_day;
    std::string end_day;
    Rows rows;
  };
  std::mutex mutex_;
  std::size_t max_calendars_;
  std::size_t max_rows_;
  std::size_t rows_ = 0;
  std::list<Kept> kept_; // most recently used first
};

} // namespace plumdial::api
