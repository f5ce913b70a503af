// Google accounts.
//
// POST /api/google/desktop-connect {drive, appChallenge}: Google's consent
// address for the signed-in user: OAuth for installed apps with PKCE (S256)
// and a `state` bound to that user and to the app's challenge, single use,
// kept here for ten minutes; offline access so the account keeps working
// after the access token ends.
// GET /google/oauth/callback: where Google sends the browser back, on the
// service's own loopback origin (outside /api/: the browser carries no
// bearer token). Google's code waits here behind a one-time code that the
// browser carries on to the app's google-connected link (`code`, and `flow`:
// the app's challenge, so the app knows which verifier answers it); a
// refusal goes there with the outcome in `status` instead.
// POST /api/google/desktop-connect/finish: the app's half (see
// google_consents.hpp); only now is Google's code exchanged, the tokens kept
// sealed and the account saved.
//
// POST /api/google/connections {accessToken, refreshToken?}: the hand-over
// after a browser sign-in: the provider's tokens for the signed-in user, kept
// sealed at rest (secretbox, with the service's secrets key) and never
// written to a log. With a Google client configured they also become a
// Google account. Answers {"ok": true}.
// DELETE /api/google/connections {accountId}
#pragma once

#include <optional>

#include "auth/service.hpp"
#include "connections/google_oauth.hpp"
#include "connections/syncer.hpp"
#include "storage/remote_calendar_store.hpp"
#include "http/router.hpp"

namespace plumdial::api {

inline constexpr std::size_t kMaxProviderTokenBytes = 4096;
inline constexpr std::string_view kGoogleCallbackPath = "/google/oauth/callback";
// Where the browser goes once a connection ends; `status` is appended.
inline constexpr std::string_view kGoogleConnectedLink = "app.plumdial.desktop://auth/google-connected";
// Where the signed-in app finishes a consent: {code, verifier}, the code
// from the app's link and the secret behind the `appChallenge` it sent to
// desktop-connect. Answers {status: "added", accountId}, else {error, status}.
inline constexpr std::string_view kGoogleFinishPath = "/api/google/desktop-connect/finish";
// Ours are a provider's prefix and a UUID; far longer names nothing.
inline constexpr std::size_t kMaxAccountIdBytes = 128;

namespace texts {
inline constexpr std::string_view kAccessTokenMissing = "Send the Google access token to connect the account.";
inline constexpr std::string_view kTokenMalformed = "That Google token doesn’t look right. Sign in with Google again.";
inline constexpr std::string_view kConnectionNotSaved = "We couldn’t save that Google connection. Try again.";
inline constexpr std::string_view kGoogleNotSetUp =
    "Google Calendar can’t be connected from this copy of Plumdial yet. Add an Apple or CalDAV calendar instead.";
inline constexpr std::string_view kDriveNotAFlag = "Say with true or false whether to ask for Google Drive access.";
inline constexpr std::string_view kAppChallengeMissing =
    "Start the Google connection from the Plumdial app. Update it if this keeps happening.";
inline constexpr std::string_view kConsentNotFinished = "Google could not connect. Try Add account again.";
inline constexpr std::string_view kBackToPlumdialTitle = "Back to Plumdial";
inline constexpr std::string_view kBackToPlumdial = "You can close this tab and go back to Plumdial.";
} // namespace texts

// The outcomes the callback reports in `status`.
namespace connect_status {
inline constexpr std::string_view kAdded = "added";
inline constexpr std::string_view kDenied = "denied";              // the user said no on Google's page
inline constexpr std::string_view kInvalidState = "invalid_state"; // unknown, used or expired state
inline constexpr std::string_view kRefused = "refused";            // Google refused the code
inline constexpr std::string_view kUnreachable = "unreachable";    // Google couldn't be asked
inline constexpr std::string_view kNoEmail = "no_email";           // no address for the account
inline constexpr std::string_view kNotSaved = "not_saved";
inline constexpr std::string_view kOtherUser = "other_user"; // the code of someone else's consent
inline constexpr std::string_view kOtherApp = "other_app";   // no verifier, or not the one of the app that started
} // namespace connect_status

struct GoogleConnectionSettings {
  // None: this copy has no Google client, and says so.
  std::optional<connections::google::Settings> google;
  std::string redirect_uri; // the callback on this service's origin
};

// Without a Google client: desktop-connect says why it can't start, and the
// hand-over keeps the tokens only.
void register_google_connections(http::Router &router, auth::AuthService &service);
void register_google_connections(http::Router &router, auth::AuthService &service, storage::RemoteCalendarStore &store,
                                 connections::Syncer &syncer, GoogleConnectionSettings settings);

// DELETE /api/google/connections {accountId}: removes any connected account
// but the user's local one — its calendars, mirrored events and sealed
// credentials. Answers {"ok": true}; 404 for an account the user doesn't have.
void register_connection_removal(http::Router &router, storage::RemoteCalendarStore &store,
                                 connections::Syncer &syncer);

} // namespace plumdial::api
