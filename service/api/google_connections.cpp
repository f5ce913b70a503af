/*
 * Connects a user's Google account through a consent in the browser, and also accepts tokens a
 * client already holds. A consent takes three requests in order: the app's signed-in request
 * records it and gets Google's address, the callback swaps the returned state for a one-time code,
 * and the finishing request trades that code for tokens, saves the account and runs its first
 * sync. The three handlers share one GoogleConsents. The handlers hold the service, store and
 * syncer by reference or pointer, so these must outlive the router.
 */
#include "api/google_connections.hpp"

#include "api/bearer.hpp"
#include "api/google_consents.hpp"

#include <algorithm>
#include <memory>

#include "auth/pages.hpp"
#include "auth/pkce.hpp"
#include "auth/redirects.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "connections/texts.hpp"
#include "http/json_route.hpp"

namespace plumdial::api {

namespace {

namespace google = connections::google;

// OAuth tokens are printable ASCII without spaces (RFC 6750's b64token and
// Google's own forms); anything else is not a token a provider issued.
bool token_shaped(const std::string &token) {
  // Accepts bytes 0x21 to 0x7e, so a space, a line break, DEL or any byte of a non-ASCII character
  // makes the whole token fail.
  return !token.empty() && token.size() <= kMaxProviderTokenBytes &&
         std::ranges::all_of(token, [](unsigned char c) { return c > ' ' && c < 0x7f; });
}

// The page the browser sees for a moment on its way back to the app.
http::Response to_app(std::string location) {
  auto response = auth::pages::message(302, texts::kBackToPlumdialTitle, texts::kBackToPlumdial);
  response.headers.set("Location", std::move(location));
  // The link may carry a one-time code, so the response is kept out of caches. The callback's own
  // address has Google's state and code in its query, and no-referrer keeps that address from
  // being passed on.
  response.headers.set("Cache-Control", "no-store");
  response.headers.set("Referrer-Policy", "no-referrer");
  return response;
}

// For a consent that ends at the callback: the link has a status and no code, so the app has
// nothing to finish.
http::Response back_to_app(std::string_view status) {
  return to_app(auth::with_query_parameter(kGoogleConnectedLink, "status", status));
}

// Google agreed: the app that started the consent finishes it with this code.
http::Response code_to_app(std::string_view code, std::string_view flow) {
  // The code here is the one park() handed out, not Google's, which stays with the parked consent
  // until the finishing request.
  return to_app(
      auth::with_query_parameter(auth::with_query_parameter(kGoogleConnectedLink, "code", code), "flow", flow));
}

// The app shows one sentence for every way a consent can fail; `status`
// says which it was, as the link's does.
http::JsonReply not_finished(int status, std::string_view outcome) {
  return http::JsonReply{status, {{"error", texts::kConsentNotFinished}, {"status", outcome}}};
}

// A body that isn't an object and a member that is absent, not a string, empty or too long all
// give nullopt, so callers can't tell these apart. The limit is inclusive and counts bytes: with
// 43, a text of 43 bytes passes and one of 44 doesn't.
std::optional<std::string> text_member(const nlohmann::json &body, const char *name, std::size_t max_bytes) {
  if (!body.is_object()) return std::nullopt;
  auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  const auto &text = found->get_ref<const std::string &>();
  if (text.empty() || text.size() > max_bytes) return std::nullopt;
  return text;
}

// The flag may be left out, and so may the body: {} and null pass. {"drive": "yes"}, {"drive":
// null} and a body such as [] are answered with 400.
std::optional<http::JsonError> drive_problem(const nlohmann::json &body) {
  if (body.is_object()) {
    if (auto drive = body.find("drive"); drive != body.end() && !drive->is_boolean()) {
      return http::JsonError{400, std::string(texts::kDriveNotAFlag)};
    }
  } else if (!body.is_null()) {
    return http::JsonError{400, std::string(texts::kDriveNotAFlag)};
  }
  return std::nullopt;
}

// As for Apple accounts: the first sync is waited for this long at most.
constexpr std::chrono::milliseconds kFirstSyncWait{20000};

// Saves (or renews) the user's Google account with these tokens and runs its
// first sync. Answers the account id.
Result<std::string> save_account(storage::RemoteCalendarStore &store, connections::Syncer &syncer,
                                 const google::Settings &settings, const std::string &user_id, const std::string &email,
                                 const google::Tokens &tokens) {
  // The id made here is only offered to the store; the sync and the answer use the id the store
  // returns, which leaves it free to keep an existing account's id on renewal. The tokens are
  // sealed with the syncer's key before they reach the store.
  storage::RemoteAccount account{.account_id = "google:" + crypto::random_uuid(),
                                 .user_id = user_id,
                                 .email = email,
                                 .provider = "google",
                                 .server_url = settings.api_url,
                                 .username = email,
                                 .sealed_secret = crypto::seal(syncer.seal_key(), google::tokens_text(tokens)),
                                 .home_url = settings.api_url + "/calendar/v3/users/me/calendarList",
                                 .synced_at = 0,
                                 .sync_error = {}};
  auto saved = store.save_remote_account(account, google::unix_now());
  if (!saved) return saved.error();
  // The first sync before the answer, as for Apple accounts: the app reloads
  // its feed as soon as it hears the account was added, and a feed read before
  // a queued sync got to the account would show it without calendars or
  // events until the next refresh, minutes later. A failure here is the feed's
  // to report; the account stays. A slow answer keeps its sync, not this
  // request: past the wait the sync goes on by itself.
  syncer.sync_within(*saved, kFirstSyncWait);
  return *saved;
}

// Serves both setups. With null pointers and no settings the tokens are sealed and saved and
// nothing more happens; with all three given, a calendar account is made from them as well.
void register_handover(http::Router &router, auth::AuthService &service, storage::RemoteCalendarStore *store,
                       connections::Syncer *syncer, std::optional<google::Settings> settings) {
  http::route_json(
      router, http::Method::Post, "/api/google/connections",
      [&service, store, syncer, settings](const http::Request &request,
                                          const nlohmann::json &body) -> http::JsonResult {
        if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
        if (!body.is_object()) return http::JsonError{400, std::string(texts::kAccessTokenMissing)};
        auto access = body.find("accessToken");
        // Absent, null and empty count as missing; a number or a string with a space in it counts
        // as malformed below. The is_string() test has to come before get<std::string>(), which
        // throws on other types.
        if (access == body.end() || access->is_null() || (access->is_string() && access->get<std::string>().empty())) {
          return http::JsonError{400, std::string(texts::kAccessTokenMissing)};
        }
        if (!access->is_string() || !token_shaped(access->get<std::string>())) {
          return http::JsonError{400, std::string(texts::kTokenMalformed)};
        }
        std::optional<std::string> refresh;
        // A refresh token is optional and null means none, but an empty string is refused as
        // malformed. Both tokens are checked before anything is saved, so a bad refresh token
        // doesn't leave the access token stored alone.
        if (auto given = body.find("refreshToken"); given != body.end() && !given->is_null()) {
          if (!given->is_string() || !token_shaped(given->get<std::string>())) {
            return http::JsonError{400, std::string(texts::kTokenMalformed)};
          }
          refresh = given->get<std::string>();
        }

        const auto &key = service.settings().seal_key;
        const auto sealed_access = crypto::seal(key, access->get<std::string>());
        std::optional<std::string> sealed_refresh;
        if (refresh) sealed_refresh = crypto::seal(key, *refresh);
        // The view passed for the refresh token points into sealed_refresh, which therefore has to
        // live until the call returns.
        auto saved = service.store().save_provider_tokens(
            request.caller->user_id, "google", sealed_access,
            sealed_refresh ? std::optional<std::string_view>(*sealed_refresh) : std::nullopt, service.now());
        if (!saved) {
          log_line("couldn’t save a Google connection: " + saved.error().message);
          return http::JsonError{500, std::string(texts::kConnectionNotSaved)};
        }
        // The tokens are already saved by now. If Google doesn't say whose they are, that is only
        // logged and the caller still gets 200; if the account can't be saved the answer is 500,
        // though the tokens stay stored.
        if (settings && store && syncer) {
          // The same tokens make a calendar account: ask Google whose they are.
          auto email = google::account_email(*settings, access->get<std::string>());
          if (const auto *failed = connections::failure_of(email)) {
            log_line("handed-over Google tokens made no account: " + failed->detail);
          } else if (auto account =
                         save_account(*store, *syncer, *settings, request.caller->user_id, std::get<std::string>(email),
                                      google::Tokens{access->get<std::string>(), refresh.value_or(""), 0});
                     !account) {
            log_line("couldn’t save a Google account: " + account.error().message);
            return http::JsonError{500, std::string(texts::kConnectionNotSaved)};
          }
        }
        return http::JsonReply{200, {{"ok", true}}};
      });
}

} // namespace

// Without Google settings no consent can begin: the checks for sign-in and the drive flag still
// come first, then the answer is 503. The callback and finishing routes aren't registered, while
// handed-over tokens are still accepted and saved.
void register_google_connections(http::Router &router, auth::AuthService &service) {
  http::route_json(router, http::Method::Post, "/api/google/desktop-connect",
                   [](const http::Request &request, const nlohmann::json &body) -> http::JsonResult {
                     if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
                     if (auto problem = drive_problem(body)) return *problem;
                     return http::JsonError{503, std::string(texts::kGoogleNotSetUp)};
                   });
  register_handover(router, service, nullptr, nullptr, std::nullopt);
}

void register_google_connections(http::Router &router, auth::AuthService &service, storage::RemoteCalendarStore &store,
                                 connections::Syncer &syncer, GoogleConnectionSettings settings) {
  // Returns right after delegating, since the other overload registers the same connect and
  // handover paths.
  if (!settings.google) {
    register_google_connections(router, service);
    return;
  }
  // Shared ownership keeps the pending consents alive as long as any handler that uses them; a
  // state begun in one handler has to be found by the next. The settings are copied for the same
  // reason: the parameter is gone when this function returns.
  auto consents = std::make_shared<GoogleConsents>();
  const auto google_settings = *settings.google;
  const auto redirect_uri = settings.redirect_uri;

  http::route_json(router, http::Method::Post, "/api/google/desktop-connect",
                   [consents, google_settings, redirect_uri](const http::Request &request,
                                                             const nlohmann::json &body) -> http::JsonResult {
                     if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
                     if (auto problem = drive_problem(body)) return *problem;
                     // An S256 challenge is a 32-byte SHA-256 digest in unpadded base64url, which
                     // comes to 43 characters.
                     auto app_challenge = text_member(body, "appChallenge", 43);
                     if (!app_challenge || !auth::pkce::valid_challenge(*app_challenge)) {
                       return http::JsonError{400, std::string(texts::kAppChallengeMissing)};
                     }
                     // value() throws when the body isn't an object or the flag isn't a boolean;
                     // the two checks above have ruled both out.
                     const bool drive = body.value("drive", false);
                     // This is a second PKCE pair, apart from the app's. This verifier stays with
                     // the consent and is shown to Google at the exchange, while the app's
                     // challenge is what the finishing request is checked against. The challenge
                     // is computed before begin() takes the verifier by move.
                     auto verifier = crypto::random_token(32);
                     const auto challenge = auth::pkce::s256_challenge(verifier);
                     const auto state = consents->begin(request.caller->user_id, std::move(verifier),
                                                        std::move(*app_challenge), google::unix_now());
                     return http::JsonReply{
                         200, {{"url", google::consent_url(google_settings, redirect_uri, state, challenge, drive)}}};
                   });

  // Nothing is exchanged here: whoever holds this browser may not be the
  // person whose app asked (see google_consents.hpp).
  router.add(http::Method::Get, kGoogleCallbackPath, [consents](const http::Request &request) -> http::Response {
    const auto now = google::unix_now();
    // The state is looked up before the rest of the query is considered: without a matching
    // consent, neither an error nor a code in it has any effect.
    auto pending = consents->take_state(request.query_value("state").value_or(""), now);
    if (!pending) return back_to_app(connect_status::kInvalidState);
    // OAuth's access_denied is reported as a denial; any other error value counts as a refusal.
    if (auto error = request.query_value("error")) {
      return back_to_app(*error == "access_denied" ? connect_status::kDenied : connect_status::kRefused);
    }
    const auto code = request.query_value("code").value_or("");
    if (code.empty() || code.size() > kMaxProviderTokenBytes) return back_to_app(connect_status::kRefused);
    // Copied first, because the next line moves the consent away within the same expression that
    // needs its challenge.
    const auto flow = pending->app_challenge;
    return code_to_app(consents->park(std::move(*pending), std::string(code), now), flow);
  });

  http::route_json(
      router, http::Method::Post, kGoogleFinishPath,
      [consents, google_settings, redirect_uri, &store, &syncer](const http::Request &request,
                                                                 const nlohmann::json &body) -> http::JsonResult {
        if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
        const auto now = google::unix_now();
        auto code = text_member(body, "code", 128);
        // A missing code and one that matches no pending consent get the same answer, so the
        // caller learns only that there is nothing to finish.
        auto pending = code ? consents->take_code(*code, now) : std::nullopt;
        if (!pending) return not_finished(400, connect_status::kInvalidState);
        // Another user's consent, or this user's from another copy of the app:
        // the code is spent either way, so it can't be tried again.
        if (pending->user_id != request.caller->user_id) return not_finished(403, connect_status::kOtherUser);
        // The app proves it began this consent by sending the verifier behind its challenge. A
        // second copy of the app signed in as the same user passes the check above but fails here.
        // PKCE allows verifiers of up to 128 characters.
        auto verifier = text_member(body, "verifier", 128);
        if (!verifier || !auth::pkce::verifier_matches(*verifier, pending->app_challenge)) {
          return not_finished(403, connect_status::kOtherApp);
        }

        // The verifier sent is the one kept with the consent, not the one from the body: Google
        // was given the challenge made from the former. OAuth also requires the redirect address
        // to be the same one the consent address carried.
        auto grant = google::exchange_code(google_settings, pending->google_code, pending->verifier, redirect_uri, now);
        if (const auto *failed = connections::failure_of(grant)) {
          log_line("couldn’t finish a Google connection: " + failed->detail);
          // 502 means Google couldn't be reached; every other failure of the exchange is reported
          // as a refusal with 400.
          return failed->kind == connections::FailureKind::Unreachable ? not_finished(502, connect_status::kUnreachable)
                                                                       : not_finished(400, connect_status::kRefused);
        }
        auto &granted = std::get<google::Grant>(grant);
        // The grant may come without an address. Then Google is asked for it with the new access
        // token, and if that fails no account is saved, since the address becomes its email and
        // username.
        if (granted.email.empty()) {
          auto email = google::account_email(google_settings, granted.tokens.access_token);
          if (const auto *failed = connections::failure_of(email)) {
            log_line("couldn’t learn a Google account's address: " + failed->detail);
            return not_finished(502, connect_status::kNoEmail);
          }
          granted.email = std::get<std::string>(email);
        }
        // pending->user_id is the caller's own id here, as the check above has established.
        auto saved = save_account(store, syncer, google_settings, pending->user_id, granted.email, granted.tokens);
        if (!saved) {
          log_line("couldn’t save a Google account: " + saved.error().message);
          return not_finished(500, connect_status::kNotSaved);
        }
        return http::JsonReply{200, {{"status", connect_status::kAdded}, {"accountId", *saved}}};
      });
  // With the store, syncer and settings given, tokens handed over directly make a calendar account
  // too.
  register_handover(router, service, &store, &syncer, google_settings);
}

// Removes one of the caller's remote accounts by its id; the account's provider isn't looked at
// here. It needs no Google settings and is registered apart from the consent routes.
void register_connection_removal(http::Router &router, storage::RemoteCalendarStore &store,
                                 connections::Syncer &syncer) {
  http::route_json(router, http::Method::Delete, "/api/google/connections",
                   [&store, &syncer](const http::Request &request, const nlohmann::json &body) -> http::JsonResult {
                     if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
                     std::optional<std::string> account_id;
                     // The id is taken from the body first and from the query only if the body has
                     // no string under that name. An empty string in the body still counts as
                     // given, so the query isn't tried and the answer is 400.
                     if (body.is_object()) {
                       if (auto given = body.find("accountId"); given != body.end() && given->is_string()) {
                         account_id = given->get<std::string>();
                       }
                     }
                     if (!account_id) {
                       if (auto query = request.query_value("accountId")) account_id = std::string(*query);
                     }
                     if (!account_id || account_id->empty()) {
                       return http::JsonError{400, std::string(connections::texts::kAccountMissing)};
                     }
                     // Ownership first: the account's lock below is per-account
                     // state that lives as long as the service, so only an
                     // account this user has may make one. An id longer than
                     // any we issue names nothing.
                     if (account_id->size() > kMaxAccountIdBytes) {
                       return http::JsonError{404, std::string(connections::texts::kAccountMissing)};
                     }
                     auto owned = store.remote_accounts(request.caller->user_id);
                     if (!owned) {
                       log_line("couldn’t list calendar accounts: " + owned.error().message);
                       return http::JsonError{500, std::string(connections::texts::kAccountNotRemoved)};
                     }
                     // An id that doesn't exist and one that belongs to somebody else get the same
                     // 404, so the answer doesn't reveal which accounts others have.
                     if (std::ranges::none_of(*owned, [&](const auto &a) { return a.account_id == *account_id; })) {
                       return http::JsonError{404, std::string(connections::texts::kAccountMissing)};
                     }
                     // Waits for a sync or write of the account in flight.
                     std::lock_guard lock(syncer.account_lock(*account_id));
                     // The lock is held until the handler returns, so it covers the whole removal.
                     auto removed = store.remove_account(request.caller->user_id, *account_id);
                     if (!removed) {
                       log_line("couldn’t remove a calendar account: " + removed.error().message);
                       return http::JsonError{500, std::string(connections::texts::kAccountNotRemoved)};
                     }
                     // The account can vanish between the ownership check and the lock. If two
                     // removals of it both pass the check, the later one waits, finds nothing left
                     // to remove and answers 404.
                     if (!*removed) return http::JsonError{404, std::string(connections::texts::kAccountMissing)};
                     return http::JsonReply{200, {{"ok", true}}};
                   });
}

} // namespace plumdial::api
