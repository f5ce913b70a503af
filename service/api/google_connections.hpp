// POST /api/google/connections {accessToken, refreshToken?}
// DELETE /api/google/connections {accountId}
//
// The hand-over after a browser sign-in: the provider's tokens for the
// signed-in user, kept sealed at rest (secretbox, with the service's secrets
// key) and never written to a log. Answers {"ok": true}.
#pragma once

#include "auth/service.hpp"
#include "connections/syncer.hpp"
#include "storage/remote_calendar_store.hpp"
#include "http/router.hpp"

namespace plumdial::api {

inline constexpr std::size_t kMaxProviderTokenBytes = 4096;

namespace texts {
inline constexpr std::string_view kAccessTokenMissing = "Send the Google access token to connect the account.";
inline constexpr std::string_view kTokenMalformed = "That Google token doesn’t look right. Sign in with Google again.";
inline constexpr std::string_view kConnectionNotSaved = "We couldn’t save that Google connection. Try again.";
inline constexpr std::string_view kGoogleNotSetUp =
    "Google Calendar can’t be connected from this copy of Plumdial yet. Add an Apple or CalDAV calendar instead.";
inline constexpr std::string_view kDriveNotAFlag = "Say with true or false whether to ask for Google Drive access.";
} // namespace texts

// Also POST /api/google/desktop-connect {drive}: the Google consent address.
// This service has no Google client of its own yet, so it says so in a
// sentence the window shows, instead of a button that leads nowhere.
void register_google_connections(http::Router &router, auth::AuthService &service);

// DELETE /api/google/connections {accountId}: removes any connected account
// but the user's local one — its calendars, mirrored events and sealed
// credentials. Answers {"ok": true}; 404 for an account the user doesn't have.
void register_connection_removal(http::Router &router, storage::RemoteCalendarStore &store,
                                 connections::Syncer &syncer);


} // namespace plumdial::api
