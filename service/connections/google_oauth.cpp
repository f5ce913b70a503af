/*
 * Takes an account through Google's OAuth code flow: builds the consent address, trades the
 * returned code for tokens, renews them and looks up the e-mail address. Both grants are sent as
 * token_request builds them and judged by token_answer, so they fail in the same ways. No state is
 * kept between calls; the caller passes in settings, tokens and the current time. exchange_code
 * needs the same redirect_uri that consent_url got and the verifier its code_challenge was made
 * from.
 */
#include "connections/google_oauth.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/crypto.hpp"
#include "common/url_text.hpp"
#include "connections/web_client.hpp"

namespace plumdial::connections::google {

namespace {

using nlohmann::json;

constexpr const char *kScopePrefix = "https://www.googleapis.com/auth/";

// Serves as POST body and as the query of the consent address: {"a", "1/2"}, {"b", "3"} gives
// a=1%2F2&b=3. The views may point at temporaries, which last until the caller's full expression
// ends.
std::string form(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string out;
  for (const auto &[name, value] : fields) {
    if (!out.empty()) out += '&';
    out += percent_encode(name) + "=" + percent_encode(value);
  }
  return out;
}

std::optional<json> json_of(const std::string &text) {
  auto parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// A missing member and one of another type both read as empty, so {"email": 42} looks like no
// address at all. Without the type check, get would throw on the number.
std::string text_of(const json &object, const char *name) {
  auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The token endpoint's answer to either grant.
Outcome<Tokens> token_answer(const Result<WebResponse, SendFailure> &response, std::int64_t now,
                             std::string *id_token) {
  if (!response) {
    return Failure{FailureKind::Unreachable, "Google's token endpoint didn't answer: " + response.error().problem};
  }
  auto body = json_of(response->body);
  if (response->status != 200 || !body) {
    const auto error = body ? text_of(*body, "error") : std::string();
    // 400 invalid_grant, 401 invalid_client: asking again won't help.
    if (response->status == 400 || response->status == 401) {
      return Failure{FailureKind::Unauthorized,
                     "Google refused the grant (" + std::to_string(response->status) + " " + error + ")"};
    }
    return Failure{FailureKind::Unreachable, "Google's token endpoint answered " + std::to_string(response->status)};
  }
  Tokens tokens;
  tokens.access_token = text_of(*body, "access_token");
  tokens.refresh_token = text_of(*body, "refresh_token");
  if (tokens.access_token.empty()) return Failure{FailureKind::Refused, "Google's token answer has no access token"};
  // expires_in is a length of time, so it's stored as a point in time: now 1792044000 plus 3600
  // gives 1792047600. Left out, expires_at stays 0.
  if (auto expires = body->find("expires_in"); expires != body->end() && expires->is_number_integer()) {
    tokens.expires_at = now + expires->get<std::int64_t>();
  }
  if (id_token) *id_token = text_of(*body, "id_token");
  return tokens;
}

// The body carries the client secret and a code or refresh token, so redirects stay off: following
// one could hand them to another host.
WebRequest token_request(const Settings &settings, std::string body) {
  return WebRequest{.method = "POST",
                    .url = settings.oauth_url + "/token",
                    .headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
                    .body = std::move(body),
                    .follow_redirects = false};
}

} // namespace

// Has to be the wall clock: a steady_clock reading has no fixed epoch, so an expires_at saved as
// text would mean nothing after a restart.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Result<std::string> read_client_secret(const std::filesystem::path &file) {
  // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link, and O_CLOEXEC
  // keeps the descriptor out of programs the service starts.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return Error{"couldn’t read the Google client secret from " + file.string() + ": " + std::strerror(errno)};
  struct stat info {};
  // Checks the open descriptor, not the path, so the file that is judged is the one that gets read
  // even if the path is replaced meanwhile.
  const bool stated = ::fstat(fd, &info) == 0;
  if (!stated || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error{"the Google client secret " + file.string() + " isn’t a regular file"};
  }
  // 077 covers the group and other bits: 0640 & 077 leaves 040 and is refused, while 0600 and 0400
  // leave 0.
  if ((info.st_mode & 077) != 0) {
    ::close(fd);
    return Error{"the Google client secret " + file.string() +
                 " is open to other users; make it private (chmod 600) and start again"};
  }
  std::string text;
  char buffer[4096];
  // Outlives the loop so that a negative result, a read error, can be told from the end of the
  // file. The size is checked before each read, so text holds at most 65536 + 4096 bytes.
  ssize_t n = 0;
  while (text.size() <= 64 * 1024 && (n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  ::close(fd);
  if (n < 0) return Error{"couldn’t read the Google client secret from " + file.string() + ": " + std::strerror(errno)};
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.pop_back();
  if (text.empty()) return Error{"couldn’t read the Google client secret from " + file.string()};
  return text;
}

std::string tokens_text(const Tokens &tokens) {
  return json{{"access", tokens.access_token}, {"refresh", tokens.refresh_token}, {"expiresAt", tokens.expires_at}}
      .dump();
}

// Either token alone makes a record, since a refresh token can fetch a new access token. The
// member names must match those in tokens_text, or saved accounts no longer load.
std::optional<Tokens> tokens_from_text(const std::string &text) {
  auto body = json_of(text);
  if (!body) return std::nullopt;
  Tokens tokens{text_of(*body, "access"), text_of(*body, "refresh"), 0};
  if (auto expires = body->find("expiresAt"); expires != body->end() && expires->is_number_integer()) {
    tokens.expires_at = expires->get<std::int64_t>();
  }
  if (tokens.access_token.empty() && tokens.refresh_token.empty()) return std::nullopt;
  return tokens;
}

// openid and email are what make Google send an id token with the email claim that exchange_code
// reads.
std::string scopes(bool drive) {
  std::string out = "openid email profile";
  for (const char *scope : {"calendar.events", "calendar.calendarlist.readonly", "calendar.calendars.readonly",
                            "calendar.events.freebusy"}) {
    out += std::string(" ") + kScopePrefix + scope;
  }
  if (drive) out += std::string(" ") + kScopePrefix + "drive.file";
  return out;
}

// offline asks for a refresh token, and prompt=consent makes Google send one again to a user who
// agreed before; without it, reconnecting an account could end with an access token alone.
std::string consent_url(const Settings &settings, const std::string &redirect_uri, const std::string &state,
                        const std::string &code_challenge, bool drive) {
  return settings.accounts_url + "/o/oauth2/v2/auth?" +
         form({{"client_id", settings.client_id},
               {"redirect_uri", redirect_uri},
               {"response_type", "code"},
               {"scope", scopes(drive)},
               {"state", state},
               {"code_challenge", code_challenge},
               {"code_challenge_method", "S256"},
               {"access_type", "offline"},
               {"prompt", "consent"},
               {"include_granted_scopes", "true"}});
}

Outcome<Grant> exchange_code(const Settings &settings, const std::string &code, const std::string &verifier,
                             const std::string &redirect_uri, std::int64_t now) {
  auto response = send(token_request(settings, form({{"grant_type", "authorization_code"},
                                                     {"code", code},
                                                     {"code_verifier", verifier},
                                                     {"redirect_uri", redirect_uri},
                                                     {"client_id", settings.client_id},
                                                     {"client_secret", settings.client_secret}})),
                       Login{});
  std::string id_token;
  auto tokens = token_answer(response, now, &id_token);
  if (const auto *failed = failure_of(tokens)) return *failed;
  return Grant{std::get<Tokens>(tokens), email_of_id_token(id_token)};
}

Outcome<Tokens> refresh(const Settings &settings, const std::string &refresh_token, std::int64_t now) {
  if (refresh_token.empty()) return Failure{FailureKind::Unauthorized, "the account has no refresh token"};
  auto response = send(token_request(settings, form({{"grant_type", "refresh_token"},
                                                     {"refresh_token", refresh_token},
                                                     {"client_id", settings.client_id},
                                                     {"client_secret", settings.client_secret}})),
                       Login{});
  auto tokens = token_answer(response, now, nullptr);
  // Google's answer to a refresh commonly has no refresh token. Unless the old one is put back, a
  // caller that saves the result would lose it and couldn't refresh again.
  if (auto *fresh = std::get_if<Tokens>(&tokens); fresh && fresh->refresh_token.empty()) {
    fresh->refresh_token = refresh_token;
  }
  return tokens;
}

Outcome<std::string> account_email(const Settings &settings, const std::string &access_token) {
  auto response =
      send(WebRequest{.method = "GET",
                      .url = settings.api_url + "/oauth2/v3/userinfo",
                      .headers = {{"Authorization", "Bearer " + access_token}, {"Accept", "application/json"}},
                      .body = {},
                      .follow_redirects = false},
           Login{});
  if (!response) {
    return Failure{FailureKind::Unreachable, "Google's userinfo didn't answer: " + response.error().problem};
  }
  if (response->status == 401 || response->status == 403) {
    return Failure{FailureKind::Unauthorized, "Google refused the access token for userinfo"};
  }
  auto body = json_of(response->body);
  // Statuses not handled above land here, a 500 included, so unlike in token_answer that is
  // Refused and not Unreachable.
  if (response->status != 200 || !body || text_of(*body, "email").empty()) {
    return Failure{FailureKind::Refused,
                   "Google's userinfo answered " + std::to_string(response->status) + " without an address"};
  }
  return text_of(*body, "email");
}

std::string email_of_id_token(const std::string &id_token) {
  const auto first = id_token.find('.');
  const auto second = first == std::string::npos ? std::string::npos : id_token.find('.', first + 1);
  if (second == std::string::npos) return {};
  // The middle of header.payload.signature: in aa.bbb.c the dots are at 2 and 6, so 3 characters
  // from 3 give bbb.
  auto payload = crypto::base64url_decode(id_token.substr(first + 1, second - first - 1));
  if (!payload) return {};
  auto claims = json_of(*payload);
  return claims ? text_of(*claims, "email") : std::string();
}

} // namespace plumdial::connections::google
