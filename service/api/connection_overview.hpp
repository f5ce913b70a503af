// The connected accounts as the account settings show them, and a sync on
// request.
//
// GET /api/connections: {google, accounts}. `google` says whether this copy
// can connect Google accounts at all (it has an OAuth client), so the app
// offers only what works. Each account: {id, email, provider ("caldav" or
// "google"), server (the host name the user knows it by), serverUrl,
// calendars [{id, name, color}], syncedAt (the last sync, ISO 8601, or null
// before the first), syncError (that sync's sentence, empty when it worked),
// lastSuccessAt (the last sync that worked, or null)}.
//
// POST /api/connections/sync {accountId}: syncs that account now and answers
// its row as above, after the sync — or, when the server is slow, after
// kSyncNowWait with the sync still going on in the background and
// `syncing` true. 404 for an account the user doesn't have.
#pragma once

#include <chrono>

#include "connections/syncer.hpp"
#include "http/router.hpp"
#include "storage/remote_calendar_store.hpp"

namespace plumdial::api {

inline constexpr std::chrono::milliseconds kSyncNowWait{20000};

namespace texts {
inline constexpr std::string_view kAccountIdMissing = "Say which account to sync.";
inline constexpr std::string_view kSyncAccountMissing =
    "We couldn’t find that account. Reload your calendars and try again.";
inline constexpr std::string_view kAccountsUnreadable = "We couldn’t read your connected accounts. Try again.";
} // namespace texts

void register_connection_overview(http::Router &router, storage::RemoteCalendarStore &store,
                                  connections::Syncer &syncer, bool google_available);

} // namespace plumdial::api
