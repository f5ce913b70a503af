// The calendar part of the store: accounts, calendars and events of each
// user. Every read and write names the user, and nothing answers across
// users: a calendar or event id of someone else reads as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/event_write.hpp"
#include "calendar/model.hpp"
#include "common/result.hpp"

namespace plumdial::storage {

inline constexpr std::string_view kLocalCalendarId = "primary";

// What a change plan hands the store to write in one transaction.
using EventWrite = calendar::EventWrite;

enum class WriteOutcome { Written, Conflict, NoCalendar };

// The ids of one calendar's event rows written or removed after a point of
// the store's change log, up to `through`: the point to ask from next time.
// Not `complete` when the log no longer reaches back that far, or more rows
// changed than the caller wanted to read one by one.
struct EventChanges {
  std::int64_t through = 0;
  bool complete = false;
  std::vector<std::string> ids;
};

class CalendarStore {
public:
  virtual ~CalendarStore() = default;

  // The user's local account ("local:<user id>", their e-mail) and its one
  // writable calendar, created on first call; answers the account.
  virtual Result<calendar::AccountRecord> ensure_local_account(std::string_view user_id, std::string_view email) = 0;
  virtual Result<std::vector<calendar::AccountRecord>> accounts(std::string_view user_id) = 0;
  virtual Result<std::vector<calendar::CalendarRecord>> calendars(std::string_view user_id) = 0;

  // The events of one calendar that may touch the days [first_day, end_day)
  // (given as "YYYY-MM-DD"): every series and override, and the single
  // events near the range. The caller expands and filters exactly.
  virtual Result<std::vector<calendar::EventRecord>> events_near(std::string_view user_id, std::string_view account_id,
                                                                 std::string_view calendar_id,
                                                                 std::string_view first_day,
                                                                 std::string_view end_day) = 0;
  // The changes since `since` (a `through` answered before; negative: only
  // the point to ask from) to at most `limit` rows, and the rows among `ids`
  // that events_near would answer for the same days, in any order. A store
  // without a change log answers an error: its feeds read every row each time.
  virtual Result<EventChanges> event_changes(std::string_view /*user_id*/, std::string_view /*account_id*/,
                                             std::string_view /*calendar_id*/, std::int64_t /*since*/,
                                             std::size_t /*limit*/) {
    return Error{"this store keeps no change log"};
  }
  virtual Result<std::vector<calendar::EventRecord>>
  events_near_among(std::string_view /*user_id*/, std::string_view /*account_id*/, std::string_view /*calendar_id*/,
                    std::string_view /*first_day*/, std::string_view /*end_day*/,
                    const std::vector<std::string> & /*ids*/) {
    return Error{"this store keeps no change log"};
  }

  // Adds events to one calendar of the user; each gets a fresh id unless it
  // has one. Answers the ids in order, with an empty id for an event the
  // calendar already holds (same uid and recurrence id). A large list may be
  // written in several transactions, so that a long import doesn't hold up
  // other writers: after a failure, the events before it may be kept (added
  // again, they are recognised as held already).
  virtual Result<std::vector<std::string>> add_events(std::string_view user_id, std::string_view account_id,
                                                      std::string_view calendar_id,
                                                      const std::vector<calendar::EventRecord> &events) = 0;

  // One event of the user's calendar by its id, or nothing.
  virtual Result<std::optional<calendar::EventRecord>> event(std::string_view user_id, std::string_view account_id,
                                                             std::string_view calendar_id, std::string_view id) = 0;
  // Every row sharing a uid: a series' master and its overrides.
  virtual Result<std::vector<calendar::EventRecord>> events_with_uid(std::string_view user_id,
                                                                     std::string_view account_id,
                                                                     std::string_view calendar_id,
                                                                     std::string_view uid) = 0;
  // The event a create with this request id made, or nothing.
  virtual Result<std::optional<calendar::EventRecord>> event_by_request(std::string_view user_id,
                                                                        std::string_view account_id,
                                                                        std::string_view calendar_id,
                                                                        std::string_view request_id) = 0;
  // How many event rows the user holds over all calendars: events,
  // changed occurrences and cancelled ones.
  virtual Result<std::size_t> event_count(std::string_view user_id) = 0;
  virtual Result<WriteOutcome> write_events(std::string_view user_id, std::string_view account_id,
                                            std::string_view calendar_id, const EventWrite &change) = 0;

  // A number that moves on with every change to any account, calendar or
  // event: what was read at one value is still current while it stands.
  virtual Result<std::int64_t> calendar_generation() = 0;
  // The same for one user's accounts, calendars and events (their mirrored
  // ones too): it stands while other users change theirs.
  virtual Result<std::int64_t> user_generation(std::string_view user_id) = 0;
};

} // namespace plumdial::storage
