/*
 * Serves two JSON routes over the caller's connected remote accounts: a GET that lists them with
 * their calendars and sync state, and a POST that syncs one and answers its row. Both refuse a
 * request without a caller before they touch the store, and both build rows with account_row, so
 * the two answers keep one shape. The POST reads the account twice, before the sync to check that
 * it is the caller's and afterwards to pick up what the sync recorded. The handlers keep
 * references to the store and the syncer, which must therefore outlive the router.
 */
#include "api/connection_overview.hpp"

#include <algorithm>

#include "api/bearer.hpp"
#include "auth/service.hpp"
#include "common/log.hpp"
#include "connections/url_policy.hpp"
#include "http/json_route.hpp"

namespace plumdial::api {

namespace {

using http::JsonError;
using http::JsonReply;
using http::JsonResult;

// The name a user knows the server by: its host, as typed when connecting.
std::string server_name(const storage::RemoteAccount &account) {
  if (account.provider == "google") return "Google Calendar";
  auto origin = connections::origin_of(account.server_url);
  // An address that can't be split into an origin is shown whole, so the row still has a name.
  return origin ? origin->host : account.server_url;
}

// Reading the calendars can fail without failing the row: `calendars` is then an empty array and
// the rest stays usable.
nlohmann::json account_row(storage::RemoteCalendarStore &store, const storage::RemoteAccount &account) {
  nlohmann::json calendars = nlohmann::json::array();
  if (auto found = store.remote_calendars(account.account_id)) {
    for (const auto &calendar : *found) {
      calendars.push_back({{"id", calendar.calendar_id}, {"name", calendar.name}, {"color", calendar.color}});
    }
  } else {
    // The row still names the account; its calendars show again next time.
    log_line("couldn’t read the calendars of an account: " + found.error().message);
  }
  // A time of zero or below means there was no such sync and becomes null, so the app never shows
  // a date in 1970.
  return {{"id", account.account_id},
          {"email", account.email},
          {"provider", account.provider},
          {"server", server_name(account)},
          {"serverUrl", account.provider == "google" ? std::string() : account.server_url},
          {"calendars", std::move(calendars)},
          {"syncedAt", account.synced_at > 0 ? nlohmann::json(auth::iso8601(account.synced_at)) : nullptr},
          {"syncError", account.sync_error},
          {"lastSuccessAt", account.synced_ok_at > 0 ? nlohmann::json(auth::iso8601(account.synced_ok_at)) : nullptr}};
}

// Searches the user's own list instead of looking the id up directly, so an unknown id and someone
// else's account give the same empty result.
std::optional<storage::RemoteAccount> account_of(storage::RemoteCalendarStore &store, const std::string &user_id,
                                                 const std::string &account_id) {
  auto mine = store.remote_accounts(user_id);
  if (!mine) return std::nullopt;
  auto found = std::ranges::find(*mine, account_id, &storage::RemoteAccount::account_id);
  if (found == mine->end()) return std::nullopt;
  return *found;
}

} // namespace

void register_connection_overview(http::Router &router, storage::RemoteCalendarStore &store,
                                  connections::Syncer &syncer, bool google_available) {
  http::route_json(router, http::Method::Get, "/api/connections",
                   [&store, google_available](const http::Request &request, const nlohmann::json &) -> JsonResult {
                     if (!request.caller) return JsonError{401, std::string(texts::kSignInNeeded)};
                     auto mine = store.remote_accounts(request.caller->user_id);
                     if (!mine) {
                       log_line("couldn’t list connected accounts: " + mine.error().message);
                       return JsonError{500, std::string(texts::kAccountsUnreadable)};
                     }
                     nlohmann::json accounts = nlohmann::json::array();
                     for (const auto &account : *mine) accounts.push_back(account_row(store, account));
                     return JsonReply{200, {{"google", google_available}, {"accounts", std::move(accounts)}}};
                   });

  http::route_json(router, http::Method::Post, "/api/connections/sync",
                   [&store, &syncer](const http::Request &request, const nlohmann::json &body) -> JsonResult {
                     if (!request.caller) return JsonError{401, std::string(texts::kSignInNeeded)};
                     const auto given = body.is_object() ? body.find("accountId") : body.end();
                     // The order matters: `given` is dereferenced only once the body is known to
                     // be an object that has the key.
                     if (!body.is_object() || given == body.end() || !given->is_string() ||
                         given->get<std::string>().empty()) {
                       return JsonError{400, std::string(texts::kAccountIdMissing)};
                     }
                     const auto account_id = given->get<std::string>();
                     // Only the caller's own accounts: an id is no permission.
                     if (!account_of(store, request.caller->user_id, account_id)) {
                       return JsonError{404, std::string(texts::kSyncAccountMissing)};
                     }
                     // On a thread of its own, so a slow server holds that thread and
                     // not this request; the sync records its outcome either way.
                     const bool finished = static_cast<bool>(syncer.sync_within(account_id, kSyncNowWait));
                     // The row read earlier would still show the old sync time, and the account
                     // may have been removed during the wait.
                     auto after = account_of(store, request.caller->user_id, account_id);
                     if (!after) return JsonError{404, std::string(texts::kSyncAccountMissing)};
                     auto row = account_row(store, *after);
                     row["syncing"] = !finished;
                     return JsonReply{200, std::move(row)};
                   });
}

} // namespace plumdial::api
