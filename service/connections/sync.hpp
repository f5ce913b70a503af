// One sync of one remote account into the mirror: its calendars as the
// server lists them now (added, renamed, recoloured, removed), then each
// calendar's changed and removed resources. A calendar that fails stops the
// account's sync with that failure; what was mirrored before stays, so the
// feed keeps showing it.
#pragma once

#include <optional>

#include "connections/connector.hpp"
#include "storage/remote_calendar_store.hpp"

namespace plumdial::connections {

std::optional<Failure> sync_account(storage::RemoteCalendarStore &store, const storage::RemoteAccount &account,
                                    Connector &connector);

// The calendar id a calendar URL gets within its account: its last path
// segment, which servers keep stable for a calendar's life.
std::string calendar_id_for(const std::string &url);

} // namespace plumdial::connections
