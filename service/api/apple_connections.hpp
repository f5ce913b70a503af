// POST /api/apple/connections {email, password, serverUrl?}
//
// Connects a calendar account on a CalDAV server — Apple's iCloud by default
// (the service's setting), or the self-hosted server `serverUrl` names —
// with the Apple Account e-mail and an app-specific password. The server is
// asked first (discovery and a first sync), so a wrong password is refused
// here with a sentence the user can act on, and the account's calendars are
// in the very next feed. The password is kept only sealed and never logged.
// Connecting the same login again replaces its password and keeps the
// account. Answers 201 {accountId, email} (200 for a reconnection).
#pragma once

#include <string>

#include "connections/syncer.hpp"
#include "http/router.hpp"
#include "storage/remote_calendar_store.hpp"

namespace plumdial::api {

inline constexpr std::size_t kMaxAppleEmailBytes = 254;
inline constexpr std::size_t kMaxApplePasswordBytes = 256;

struct AppleConnectionSettings {
  std::string default_server_url; // https://caldav.icloud.com
};

void register_apple_connections(http::Router &router, storage::RemoteCalendarStore &store, connections::Syncer &syncer,
                                AppleConnectionSettings settings);

} // namespace plumdial::api
