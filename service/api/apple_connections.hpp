// POST /api/apple/connections {email, password, serverUrl?, username?}
//
// Connects a calendar account on a CalDAV server — Apple's iCloud by default
// (the service's setting), or the server `serverUrl` names (Nextcloud,
// Fastmail, Radicale, …) — with the Apple Account e-mail and an
// app-specific password, or the server's own login: `username` is a user
// name or an address, and is what the account is then known by. The server is
// asked first (discovery and a first sync), so a wrong password is refused
// here with a sentence the user can act on, and the account's calendars are
// in the very next feed. The password is kept only sealed and never logged.
// Connecting the same login again replaces its password and keeps the
// account. Answers 201 {accountId, email} (200 for a reconnection).
#pragma once

#include <string>
#include <string_view>

#include "connections/syncer.hpp"
#include "http/router.hpp"
#include "storage/remote_calendar_store.hpp"

namespace plumdial::api {

inline constexpr std::size_t kMaxAppleEmailBytes = 254;
inline constexpr std::size_t kMaxApplePasswordBytes = 256;

namespace texts {
// For a server the user named: the sentences name that server, never Apple.
inline constexpr std::string_view kLoginMissing = "Enter your user name and password for the calendar server.";
inline std::string login_refused(const std::string &server) {
  return server + " didn’t accept that user name and password.";
}
} // namespace texts

struct AppleConnectionSettings {
  std::string default_server_url; // https://caldav.icloud.com
};

void register_apple_connections(http::Router &router, storage::RemoteCalendarStore &store, connections::Syncer &syncer,
                                AppleConnectionSettings settings);

} // namespace plumdial::api
