// One sync of one remote account into the mirror: its calendars as the
// server lists them now (added, renamed, recoloured, removed), then each
// calendar's changed and removed resources. A calendar that fails stops the
// account's sync with that failure; what was mirrored before stays, so the
// feed keeps showing it.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calendar/model.hpp"

#include "connections/connector.hpp"
#include "storage/remote_calendar_store.hpp"

namespace plumdial::connections {

struct SyncBounds {
  // The account's lock, taken for each store step and never across a
  // request; none when the caller holds it for the whole sync.
  std::timed_mutex *lock = nullptr;
  // Past it, the sync asks nothing more of the server.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Resources the store marks `made_here` are asked after by name, and
// settled once the whole account synced. What a write of ours changed
// while the server was asked is left as the write made it; the calendar
// keeps its tokens, so the next sync asks for that resource again.
Outcome<void> sync_account(storage::RemoteCalendarStore &store, const storage::RemoteAccount &account,
                           Connector &connector, const SyncBounds &bounds = {});

// The uid and the rows a fetched resource holds: a single event or a series
// with its overrides, all of one UID; anything else in it is left out rather
// than let it replace another resource's event. Nothing when the text can't
// be read whole.
std::optional<std::pair<std::string, std::vector<calendar::EventRecord>>> resource_rows(const FetchedResource &resource,
                                                                                        const std::string &calendar_id);

// The calendar id a calendar URL gets within its account: its last path
// segment, which servers keep stable for a calendar's life.
std::string calendar_id_for(const std::string &url);

} // namespace plumdial::connections
