#include "api/apple_connections.hpp"

#include <algorithm>
#include <chrono>

#include "api/bearer.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "connections/texts.hpp"
#include "connections/url_policy.hpp"
#include "http/json_route.hpp"

namespace plumdial::api {

namespace {

using http::JsonError;
using http::JsonReply;
using http::JsonResult;

// A missing member, null and any other non-string all give nothing. An empty string is returned as
// it is, so the caller has to test for it.
std::optional<std::string> text_member(const nlohmann::json &body, const char *name) {
  auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// https:// anywhere; plain http:// only to this machine, where nothing
// crosses a network a password could be read on. Kept as libcurl reads it.
std::optional<std::string> usable_server_url(const std::string &url) {
  auto checked = connections::check_server_url(url);
  if (auto *ok = std::get_if<connections::CheckedUrl>(&checked)) return ok->url;
  return std::nullopt;
}

// Discovery is a few short requests; a server slower than this is unusable.
constexpr std::chrono::milliseconds kDiscoveryDeadline{15000};
constexpr std::chrono::milliseconds kFirstSyncWait{20000};

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// `server` is the host of a server the user named, empty for Apple's.
JsonError refusal(const connections::Failure &failure, const std::string &server) {
  using connections::FailureKind;
  log_line("couldn’t connect a calendar account: " + failure.detail);
  const bool named_server = !server.empty();
  if (named_server && failure.kind == FailureKind::Unauthorized) {
    return JsonError{400, texts::login_refused(server)};
  }
  if (named_server) {
    const bool refused_answer = failure.kind == FailureKind::Unreadable || failure.kind == FailureKind::TooLarge;
    return JsonError{502, std::string(refused_answer ? connections::texts::kServerAnswerRefused
                                                     : connections::texts::kNoCalDavServerThere)};
  }
  switch (failure.kind) {
  case FailureKind::Unauthorized: return JsonError{400, std::string(connections::texts::kWrongPassword)};
  case FailureKind::Unreachable: return JsonError{502, std::string(connections::texts::kServerUnreachable)};
  default: return JsonError{400, std::string(connections::texts::kNotCalendarServer)};
  }
}

} // namespace

void register_apple_connections(http::Router &router, storage::RemoteCalendarStore &store, connections::Syncer &syncer,
                                AppleConnectionSettings settings) {
  http::route_json(
      router, http::Method::Post, "/api/apple/connections",
      [&store, &syncer, settings](const http::Request &request, const nlohmann::json &body) -> JsonResult {
        if (!request.caller) return JsonError{401, std::string(api::texts::kSignInNeeded)};
        if (!body.is_object()) return JsonError{400, std::string(connections::texts::kCredentialsMissing)};
        const auto given = body.find("serverUrl");
        const bool named_server = given != body.end() && !given->is_null();
        // A server of the user's own takes its own login; Apple's an e-mail.
        auto email = text_member(body, "email");
        if (auto username = text_member(body, "username"); named_server && username) email = username;
        auto password = text_member(body, "password");
        if (!email || !password || email->empty() || password->empty() || email->size() > kMaxAppleEmailBytes ||
            password->size() > kMaxApplePasswordBytes) {
          return JsonError{400,
                           std::string(named_server ? texts::kLoginMissing : connections::texts::kCredentialsMissing)};
        }
        std::string server_url = settings.default_server_url;
        std::string server_host;
        if (named_server) {
          auto usable = given->is_string() ? usable_server_url(given->get<std::string>()) : std::nullopt;
          if (!usable) return JsonError{400, std::string(connections::texts::kServerUrlInvalid)};
          server_url = *usable;
          auto origin = connections::origin_of(server_url);
          server_host = origin ? origin->host : server_url;
        } else if (auto origin = connections::origin_of(server_url); origin && !connections::is_icloud(*origin)) {
          // This service's own default server is someone's, not Apple's: name it.
          server_host = origin->host;
        }

        storage::RemoteAccount account{.account_id = "apple:" + crypto::random_uuid(),
                                       .user_id = request.caller->user_id,
                                       .email = *email,
                                       .provider = "caldav",
                                       .server_url = server_url,
                                       .username = *email,
                                       .sealed_secret = crypto::seal(syncer.seal_key(), *password),
                                       .home_url = {},
                                       .synced_at = 0,
                                       .sync_error = {}};
        // Connecting one of the user's accounts again is not one more.
        auto mine = store.remote_accounts(account.user_id);
        const bool again = mine && std::ranges::any_of(*mine, [&](const storage::RemoteAccount &a) {
                             return a.provider == account.provider && a.server_url == account.server_url &&
                                    a.username == account.username;
                           });
        if (mine && !again && mine->size() >= storage::kMaxRemoteAccountsPerUser) {
          return JsonError{400, std::string(connections::texts::kTooManyAccounts)};
        }
        // A server that answers slowly keeps its discovery, not this request.
        auto found = syncer.discover(account, kDiscoveryDeadline);
        if (!found) {
          log_line("couldn’t connect a calendar account: its server didn’t answer within the deadline");
          return JsonError{504, std::string(connections::texts::kServerTooSlow)};
        }
        if (const auto *failed = connections::failure_of(*found)) return refusal(*failed, server_host);
        account.home_url = std::get<connections::Discovery>(*found).home_url;

        auto saved = store.save_remote_account(account, unix_now());
        if (!saved) {
          log_line("couldn’t save a calendar account: " + saved.error().message);
          return JsonError{500, std::string(connections::texts::kConnectionNotSaved)};
        }
        const bool reconnected = *saved != account.account_id;
        // The first sync now, so the next feed already shows the calendars;
        // a failure here is the feed's to report, the account stays. A slow
        // server's sync goes on after the answer.
        syncer.sync_within(*saved, kFirstSyncWait);
        return JsonReply{reconnected ? 200 : 201, {{"accountId", *saved}, {"email", *email}}};
      });
}

} // namespace plumdial::api
