// The command line of plumdial-service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plumdial::app {

inline constexpr int kDefaultPort = 47821;
inline constexpr std::size_t kDefaultMaxBody = 1024 * 1024;
inline constexpr std::size_t kLargestMaxBody = 1024 * 1024 * 1024;
// The identity client retries a refresh whose answer got lost within
// seconds; GoTrue gives a spent token the same ten.
inline constexpr std::int64_t kDefaultRefreshReuseSeconds = 10;
inline constexpr std::int64_t kLongestRefreshReuseSeconds = 3600;
inline constexpr std::int64_t kLongestSessionLifetimeSeconds = 10LL * 366 * 24 * 3600;

struct Options {
  std::string host = "127.0.0.1";
  int port = kDefaultPort;
  std::optional<std::filesystem::path> data_dir; // none: the XDG default
  std::vector<std::string> allowed_origins;      // normalised, in order given; --allow-dev-origins adds Vite's
  std::size_t max_body_bytes = kDefaultMaxBody;
  // Where guests reach the booking pages (an origin); none: this service's own address.
  std::optional<std::string> public_origin;

  // Identity service.
  bool require_email_confirmation = false;
  std::optional<std::string> publishable_key; // none: the build's default
  std::optional<std::filesystem::path> jwt_secret_file;
  std::optional<std::filesystem::path> secrets_key_file;
  bool rate_limits = true;
  std::int64_t refresh_reuse_seconds = kDefaultRefreshReuseSeconds;
  std::optional<std::int64_t> session_lifetime_seconds; // none: sessions last until signed out

  // Mail relay (SMTP over TLS); without one, mail goes to the outbox folder.
  std::optional<std::string> smtp_url;
  std::string smtp_user;
  std::optional<std::filesystem::path> smtp_password_file;
  std::string smtp_from = "no-reply@plumdial.invalid";
  std::optional<std::filesystem::path> smtp_ca_file;

  // Remote calendar accounts: where an Apple Calendar connection starts
  // discovery unless the request names a server, and how often mirrors sync.
  std::string caldav_server_url = "https://caldav.icloud.com";
  // The browser sign-ins the deployment has ("google", "apple"); none: the
  // app signs in with e-mail and password only. Unset here, the environment's
  // PLUMDIAL_SIGN_IN_PROVIDERS names them (so a shell-started service can).
  std::optional<std::vector<std::string>> sign_in_providers;
  int sync_interval_seconds = 300;
  // How long a change to a remote calendar may keep the window's request:
  // past it the window is answered, and a write already sent goes on.
  int write_deadline_seconds = 20;
  // A service shared by several people, or hosted: calendar servers on
  // this machine or its local networks are refused, so a user's server
  // address can't reach what only the service should. On a desktop the
  // user's own server may well run on this machine.
  bool refuse_private_addresses = false;

  // Google Calendar accounts: the deployment's OAuth client (the secret in a
  // file of its own, never on the command line) and Google's endpoints.
  // Without a client id, connecting a Google account says it can't yet.
  std::string google_client_id;
  std::optional<std::filesystem::path> google_client_secret_file;
  std::string google_accounts_url = "https://accounts.google.com";
  std::string google_oauth_url = "https://oauth2.googleapis.com";
  std::string google_api_url = "https://www.googleapis.com";
};

// The publishable key built in from plumdial.config.json.
std::string_view default_publishable_key();

// The program ends without serving: --help and --version (code 0, text for
// standard output), or a usage error (code 2, one line for standard error).
struct ExitNow {
  int code = 0;
  std::string text;
};

// args excludes the program name.
std::variant<Options, ExitNow> parse_options(std::span<const std::string_view> args, std::string_view version);

std::string usage_text();

// "90s", "45m", "12h", "30d" or a number of seconds, as seconds; nothing for
// anything else.
std::optional<std::int64_t> parse_duration(std::string_view text);

// "127.0.0.1:47821", "[::1]:47821": how a listen address appears in a URL.
std::string format_address(std::string_view host, int port);

// "google,apple" → {"google", "apple"}; empty text → none; nothing for a
// name that isn't a browser sign-in.
std::optional<std::vector<std::string>> sign_in_providers_from(std::string_view text);

} // namespace plumdial::app
