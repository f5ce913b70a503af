/*
 * Registers the HTTP routes that connect and remove calendar accounts. Tokens come in by two
 * paths: a browser consent, where one route stores a user and PKCE verifier under a random state
 * and the callback redeems it, and a hand-over, where the client posts tokens it already has. With
 * a Google client configured, both end in the same helper, which seals the tokens, saves the
 * account and syncs it. The handlers hold the service, store and syncer by reference or pointer,
 * so these must outlive the router's use of them.
 */
#include "api/google_connections.hpp"

#include "api/bearer.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "auth/crypto.hpp"
#include "auth/pages.hpp"
#include "auth/pkce.hpp"
#include "auth/redirects.hpp"
#include "common/log.hpp"
#include "connections/texts.hpp"
#include "http/json_route.hpp"

namespace plumdial::api {

namespace {

namespace google = connections::google;

// Pending consents at most; the oldest give way. Each is a user who pressed
// "Add account" in the last ten minutes.
constexpr std::size_t kMaxPendingConsents = 1000;

// OAuth tokens are printable ASCII without spaces (RFC 6750's b64token and
// Google's own forms); anything else is not a token a provider issued.
bool token_shaped(const std::string &token) {
  // The empty check is needed because all_of is true for an empty string. Taking each byte as
  // unsigned keeps those from 0x80 up above the range instead of negative; 0x21 to 0x7e pass.
  return !token.empty() && token.size() <= kMaxProviderTokenBytes &&
         std::ranges::all_of(token, [](unsigned char c) { return c > ' ' && c < 0x7f; });
}

// The consents started here and not yet finished, by state. Kept in memory:
// a state is good for ten minutes and one callback, and a restart in between
// only means pressing "Add account" again.
class ConsentStates {
public:
  // What the callback needs but can't get from the browser: who began the consent, and the
  // verifier matching the challenge sent to Google.
  struct Pending {
    std::string user_id;
    std::string verifier;
    std::int64_t expires_at = 0;
  };

  std::string begin(const std::string &user_id, std::string verifier, std::int64_t now) {
    std::lock_guard lock(mutex_);
    // Expired entries go first so they don't push out live ones. A consent begun at 1000 expires
    // at 1600: it is still good at 1599 and gone at 1600, the same boundary take uses.
    std::erase_if(pending_, [now](const auto &entry) { return entry.second.expires_at <= now; });
    // Makes room for one more: at 1000 pending, one is removed and the new one brings the count
    // back to 1000. Every entry gets the same lifetime, so the earliest expiry is the oldest
    // consent. The search is linear, but runs only when the map is full.
    while (pending_.size() >= kMaxPendingConsents) {
      auto oldest = std::ranges::min_element(pending_, {}, [](const auto &entry) { return entry.second.expires_at; });
      pending_.erase(oldest);
    }
    auto state = auth::crypto::random_token(32);
    pending_[state] = Pending{user_id, std::move(verifier), now + kConsentStateSeconds};
    return state;
  }

  // The consent of that state, which ends here whatever comes of it.
  std::optional<Pending> take(std::string_view state, std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(std::string(state));
    if (found == pending_.end()) return std::nullopt;
    // Moved out before the erase, which destroys the map's copy.
    auto pending = std::move(found->second);
    pending_.erase(found);
    // Checked even though begin sweeps, because no begin may have run since this one expired. The
    // entry is already erased, so an expired state is used up as well.
    if (pending.expires_at <= now) return std::nullopt;
    return pending;
  }

private:
  // Guards the map, which the consent and callback handlers share and may reach from different
  // threads.
  std::mutex mutex_;
  std::map<std::string, Pending> pending_;
};

// Ends a callback with a redirect into the app. The status passed in is one of the connect_status
// values, not text taken from Google's query.
http::Response back_to_app(std::string_view status) {
  auto response = auth::pages::message(302, texts::kBackToPlumdialTitle, texts::kBackToPlumdial);
  response.headers.set("Location", auth::with_query_parameter(kGoogleConnectedLink, "status", status));
  response.headers.set("Cache-Control", "no-store");
  // The callback's own address has the code and state in its query; this keeps the browser from
  // passing it on as the referrer.
  response.headers.set("Referrer-Policy", "no-referrer");
  return response;
}

// Returns nothing when the body is acceptable: null, or an object whose drive is absent or a
// boolean. {"drive": "true"}, {"drive": null} and an array are all refused. This has to run before
// the flag is read, since reading a boolean from another type throws.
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

// Saves (or renews) the user's Google account with these tokens and runs its
// first sync. Answers the account id.
Result<std::string> save_account(storage::RemoteCalendarStore &store, connections::Syncer &syncer,
                                 const google::Settings &settings, const std::string &user_id,
                                 const std::string &email, const google::Tokens &tokens) {
  // The id made here is only a proposal: the sync and the answer below use the one the store
  // returns. The address doubles as the user name, and the tokens are sealed with the syncer's key
  // before they go into the record.
  storage::RemoteAccount account{.account_id = "google:" + auth::crypto::random_uuid(),
                                 .user_id = user_id,
                                 .email = email,
                                 .provider = "google",
                                 .server_url = settings.api_url,
                                 .username = email,
                                 .sealed_secret = auth::crypto::seal(syncer.seal_key(), google::tokens_text(tokens)),
                                 .home_url = settings.api_url + "/calendar/v3/users/me/calendarList",
                                 .synced_at = 0,
                                 .sync_error = {}};
  // A failed save returns before the sync, so nothing is synced for an account that wasn't stored.
  auto saved = store.save_remote_account(account, google::unix_now());
  if (!saved) return saved.error();
  // The first sync before the answer, as for Apple accounts: the app reloads
  // its feed as soon as it hears the account was added, and a feed read before
  // a queued sync got to the account would show it without calendars or
  // events until the next refresh, minutes later. A failure here is the feed's
  // to report; the account stays.
  syncer.sync_now(*saved);
  return *saved;
}

// Keeps the posted tokens and, when store, syncer and settings are all present, makes an account
// from them too. The first two are pointers so that a setup without a Google client can pass null.
void register_handover(http::Router &router, auth::AuthService &service, storage::RemoteCalendarStore *store,
                       connections::Syncer *syncer, std::optional<google::Settings> settings) {
  http::route_json(
      router, http::Method::Post, "/api/google/connections",
      [&service, store, syncer, settings](const http::Request &request, const nlohmann::json &body) -> http::JsonResult {
        if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
        if (!body.is_object()) return http::JsonError{400, std::string(texts::kAccessTokenMissing)};
        auto access = body.find("accessToken");
        // Absent, null and empty all count as missing; a wrong type or bad characters count as
        // malformed below. The type is tested before each get, which would throw on a non-string.
        if (access == body.end() || access->is_null() || (access->is_string() && access->get<std::string>().empty())) {
          return http::JsonError{400, std::string(texts::kAccessTokenMissing)};
        }
        if (!access->is_string() || !token_shaped(access->get<std::string>())) {
          return http::JsonError{400, std::string(texts::kTokenMalformed)};
        }
        std::optional<std::string> refresh;
        // Optional, so absent or null is fine, but an empty string is malformed here, unlike the
        // access token, where it counts as missing.
        if (auto given = body.find("refreshToken"); given != body.end() && !given->is_null()) {
          if (!given->is_string() || !token_shaped(given->get<std::string>())) {
            return http::JsonError{400, std::string(texts::kTokenMalformed)};
          }
          refresh = given->get<std::string>();
        }

        const auto &key = service.settings().seal_key;
        const auto sealed_access = auth::crypto::seal(key, access->get<std::string>());
        // Declared outside the call because the view passed to the store points into it and needs
        // it alive until the save returns.
        std::optional<std::string> sealed_refresh;
        if (refresh) sealed_refresh = auth::crypto::seal(key, *refresh);
        auto saved = service.store().save_provider_tokens(
            request.caller->user_id, "google", sealed_access,
            sealed_refresh ? std::optional<std::string_view>(*sealed_refresh) : std::nullopt, service.now());
        if (!saved) {
          log_line("couldn’t save a Google connection: " + saved.error().message);
          return http::JsonError{500, std::string(texts::kConnectionNotSaved)};
        }
        // The tokens are already stored at this point, so whatever happens below doesn't undo
        // that.
        if (settings && store && syncer) {
          // The same tokens make a calendar account: ask Google whose they are.
          auto email = google::account_email(*settings, access->get<std::string>());
          // Failing to learn the address is only logged and the reply stays ok, while failing to
          // save the account answers 500. The branch after this one reads the address out of the
          // result, which is valid only because no failure was found.
          if (const auto *failed = connections::failure_of(email)) {
            log_line("handed-over Google tokens made no account: " + failed->detail);
          } else if (auto account = save_account(*store, *syncer, *settings, request.caller->user_id,
                                                 std::get<std::string>(email),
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

// The checks run in the same order as with a client, so a signed-out caller gets 401 and a bad
// drive flag 400 before the 503. No callback route is added, since no consent can begin here.
void register_google_connections(http::Router &router, auth::AuthService &service) {
  http::route_json(router, http::Method::Post, "/api/google/desktop-connect",
                   [](const http::Request &request, const nlohmann::json &body) -> http::JsonResult {
                     if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
                     if (auto problem = drive_problem(body)) return *problem;
                     return http::JsonError{503, std::string(texts::kGoogleNotSetUp)};
                   });
  // The null store and syncer switch off the account step of the hand-over.
  register_handover(router, service, nullptr, nullptr, std::nullopt);
}

void register_google_connections(http::Router &router, auth::AuthService &service,
                                 storage::RemoteCalendarStore &store, connections::Syncer &syncer,
                                 GoogleConnectionSettings settings) {
  // Returns right after delegating, because the other overload registers the same desktop-connect
  // and hand-over paths as the code below.
  if (!settings.google) {
    register_google_connections(router, service);
    return;
  }
  // One instance shared by both handlers: the callback has to find what desktop-connect stored.
  // Each lambda holds a pointer to it, so it lives as long as they do.
  auto states = std::make_shared<ConsentStates>();
  // Copied out because the handlers run long after the settings parameter is gone.
  const auto google_settings = *settings.google;
  const auto redirect_uri = settings.redirect_uri;

  http::route_json(router, http::Method::Post, "/api/google/desktop-connect",
                   [states, google_settings, redirect_uri](const http::Request &request,
                                                           const nlohmann::json &body) -> http::JsonResult {
                     if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
                     if (auto problem = drive_problem(body)) return *problem;
                     // The object test comes first because value() throws on a null body, which
                     // the check above lets through and which means no Drive access.
                     const bool drive = body.is_object() && body.value("drive", false);
                     auto verifier = auth::crypto::random_token(32);
                     // Computed before the verifier is moved into the pending consent on the next
                     // line; swapping the two would hash a moved-from string.
                     const auto challenge = auth::pkce::s256_challenge(verifier);
                     const auto state = states->begin(request.caller->user_id, std::move(verifier), google::unix_now());
                     // The address is built from the state and the challenge. The verifier stays
                     // in memory here until the callback exchanges the code.
                     return http::JsonReply{
                         200, {{"url", google::consent_url(google_settings, redirect_uri, state, challenge, drive)}}};
                   });

  // Every return is a redirect into the app, failures included, because a browser is on the other
  // end and not the app's own client.
  router.add(http::Method::Get, kGoogleCallbackPath,
             [states, google_settings, redirect_uri, &store, &syncer](const http::Request &request) -> http::Response {
               const auto now = google::unix_now();
               // Taken before anything else in the query is looked at, so a denial uses up the
               // state as well, and a callback with an unknown state never causes a request to
               // Google.
               auto pending = states->take(request.query_value("state").value_or(""), now);
               if (!pending) return back_to_app(connect_status::kInvalidState);
               // access_denied is OAuth's code for a user who said no. Other codes are folded into
               // one outcome and not passed on.
               if (auto error = request.query_value("error")) {
                 return back_to_app(*error == "access_denied" ? connect_status::kDenied : connect_status::kRefused);
               }
               const auto code = request.query_value("code").value_or("");
               if (code.empty()) return back_to_app(connect_status::kRefused);

               // Google checks the verifier against the challenge from the consent address, and
               // the redirect address must be the same one used there, so both handlers take it
               // from the same setting.
               auto grant = google::exchange_code(google_settings, std::string(code), pending->verifier, redirect_uri, now);
               if (const auto *failed = connections::failure_of(grant)) {
                 log_line("couldn’t finish a Google connection: " + failed->detail);
                 return back_to_app(failed->kind == connections::FailureKind::Unreachable ? connect_status::kUnreachable
                                                                                          : connect_status::kRefused);
               }
               // Taken by reference, not const, because the address may be filled in below.
               // Reading the grant is valid only after the failure check above.
               auto &granted = std::get<google::Grant>(grant);
               // Asks for the address only when the grant came without one. If that fails, nothing
               // is saved, and since the state is spent the user has to start again.
               if (granted.email.empty()) {
                 auto email = google::account_email(google_settings, granted.tokens.access_token);
                 if (const auto *failed = connections::failure_of(email)) {
                   log_line("couldn’t learn a Google account's address: " + failed->detail);
                   return back_to_app(connect_status::kNoEmail);
                 }
                 granted.email = std::get<std::string>(email);
               }
               // The user comes from the pending consent, as this request carries no caller. The
               // first sync runs inside this call, so the browser is redirected only after it.
               auto saved = save_account(store, syncer, google_settings, pending->user_id, granted.email, granted.tokens);
               if (!saved) {
                 log_line("couldn’t save a Google account: " + saved.error().message);
                 return back_to_app(connect_status::kNotSaved);
               }
               return back_to_app(connect_status::kAdded);
             });
  // The hand-over gets the same store and syncer, so posted tokens become accounts in the same way
  // as consented ones.
  register_handover(router, service, &store, &syncer, google_settings);
}

void register_connection_removal(http::Router &router, storage::RemoteCalendarStore &store,
                                 connections::Syncer &syncer) {
  http::route_json(router, http::Method::Delete, "/api/google/connections",
                   [&store, &syncer](const http::Request &request, const nlohmann::json &body) -> http::JsonResult {
                     if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
                     std::optional<std::string> account_id;
                     if (body.is_object()) {
                       // An id in the body wins over one in the query. A body id that isn't a
                       // string is ignored and the query is tried, but an empty string counts as
                       // given and leads to the 400 below.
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
                     // Waits for a sync or write of the account in flight.
                     std::lock_guard lock(syncer.account_lock(*account_id));
                     // The lock is held until the handler returns, so a sync that takes the same
                     // lock can't write to the account halfway through its removal. The caller's
                     // id goes along with the account id, which comes straight from the request.
                     auto removed = store.remove_account(request.caller->user_id, *account_id);
                     if (!removed) {
                       log_line("couldn’t remove a calendar account: " + removed.error().message);
                       return http::JsonError{500, std::string(connections::texts::kAccountNotRemoved)};
                     }
                     // The result has two layers: an error means the store failed and answers 500,
                     // while a false value means there was no such account to remove and answers
                     // 404.
                     if (!*removed) return http::JsonError{404, std::string(connections::texts::kAccountMissing)};
                     return http::JsonReply{200, {{"ok", true}}};
                   });
}

} // namespace plumdial::api
