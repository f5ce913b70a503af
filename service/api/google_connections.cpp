#include "api/google_connections.hpp"

#include "api/bearer.hpp"

#include <algorithm>

#include "auth/crypto.hpp"
#include "common/log.hpp"
#include "connections/texts.hpp"
#include "http/json_route.hpp"

namespace plumdial::api {

namespace {

// OAuth tokens are printable ASCII without spaces (RFC 6750's b64token and
// Google's own forms); anything else is not a token a provider issued.
bool token_shaped(const std::string &token) {
  return !token.empty() && token.size() <= kMaxProviderTokenBytes &&
         std::ranges::all_of(token, [](unsigned char c) { return c > ' ' && c < 0x7f; });
}

} // namespace

void register_google_connections(http::Router &router, auth::AuthService &service) {
  http::route_json(router, http::Method::Post, "/api/google/desktop-connect",
                   [](const http::Request &request, const nlohmann::json &body) -> http::JsonResult {
                     if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
                     if (body.is_object()) {
                       if (auto drive = body.find("drive"); drive != body.end() && !drive->is_boolean()) {
                         return http::JsonError{400, std::string(texts::kDriveNotAFlag)};
                       }
                     } else if (!body.is_null()) {
                       return http::JsonError{400, std::string(texts::kDriveNotAFlag)};
                     }
                     return http::JsonError{503, std::string(texts::kGoogleNotSetUp)};
                   });
  http::route_json(
      router, http::Method::Post, "/api/google/connections",
      [&service](const http::Request &request, const nlohmann::json &body) -> http::JsonResult {
        if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
        if (!body.is_object()) return http::JsonError{400, std::string(texts::kAccessTokenMissing)};
        auto access = body.find("accessToken");
        if (access == body.end() || access->is_null() || (access->is_string() && access->get<std::string>().empty())) {
          return http::JsonError{400, std::string(texts::kAccessTokenMissing)};
        }
        if (!access->is_string() || !token_shaped(access->get<std::string>())) {
          return http::JsonError{400, std::string(texts::kTokenMalformed)};
        }
        std::optional<std::string> refresh;
        if (auto given = body.find("refreshToken"); given != body.end() && !given->is_null()) {
          if (!given->is_string() || !token_shaped(given->get<std::string>())) {
            return http::JsonError{400, std::string(texts::kTokenMalformed)};
          }
          refresh = given->get<std::string>();
        }

        const auto &key = service.settings().seal_key;
        const auto sealed_access = auth::crypto::seal(key, access->get<std::string>());
        std::optional<std::string> sealed_refresh;
        if (refresh) sealed_refresh = auth::crypto::seal(key, *refresh);
        auto saved = service.store().save_provider_tokens(
            request.caller->user_id, "google", sealed_access,
            sealed_refresh ? std::optional<std::string_view>(*sealed_refresh) : std::nullopt, service.now());
        if (!saved) {
          log_line("couldn’t save a Google connection: " + saved.error().message);
          return http::JsonError{500, std::string(texts::kConnectionNotSaved)};
        }
        return http::JsonReply{200, {{"ok", true}}};
      });
}

void register_connection_removal(http::Router &router, storage::RemoteCalendarStore &store,
                                 connections::Syncer &syncer) {
  http::route_json(router, http::Method::Delete, "/api/google/connections",
                   [&store, &syncer](const http::Request &request, const nlohmann::json &body) -> http::JsonResult {
                     if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
                     std::optional<std::string> account_id;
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
                     // Waits for a sync or write of the account in flight.
                     std::lock_guard lock(syncer.account_lock(*account_id));
                     auto removed = store.remove_account(request.caller->user_id, *account_id);
                     if (!removed) {
                       log_line("couldn’t remove a calendar account: " + removed.error().message);
                       return http::JsonError{500, std::string(connections::texts::kAccountNotRemoved)};
                     }
                     if (!*removed) return http::JsonError{404, std::string(connections::texts::kAccountMissing)};
                     return http::JsonReply{200, {{"ok", true}}};
                   });
}

} // namespace plumdial::api
