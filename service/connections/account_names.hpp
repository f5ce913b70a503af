// How the sentences about one remote account name its server: Apple's own
// wording for iCloud, the host the user typed for any other CalDAV server.
#pragma once

#include <string>

#include "storage/remote_calendar_store.hpp"

namespace plumdial::connections {

// The server as the user knows it: its host (and port), or the provider.
std::string server_name(const storage::RemoteAccount &account);

// An account on Apple's iCloud, whose sentences may speak of Apple.
bool on_icloud(const storage::RemoteAccount &account);

// The feed's sentence for an account whose server no longer takes its login.
std::string credentials_refused(const storage::RemoteAccount &account);

} // namespace plumdial::connections
