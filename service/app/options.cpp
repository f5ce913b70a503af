/*
 * Turns the command line into an Options value, or into an ExitNow with the exit code and text to
 * end with. parse_options walks the arguments once: each option's value goes through a small
 * parser or check before it is stored, and the first bad one ends the walk. Rules that tie several
 * options together are checked after the walk, so the order of arguments doesn't matter to them.
 * Files named by options are only noted as paths here, not opened.
 */
#include "app/options.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <tuple>

#include "auth/mail_relay.hpp"
#include "connections/url_policy.hpp"
#include "http/cors.hpp"

namespace plumdial::app {

namespace {

// The whole text has to be the number: "12x" stops from_chars before the end and is refused, and
// so are an empty text, a leading space or plus sign, and a value too large for Number. An
// unsigned Number refuses a minus sign as well.
template <class Number> std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ExitNow usage_error(std::string message) { return ExitNow{2, std::move(message) + " (see --help)"}; }

// "HOST:PORT" or "[IPV6]:PORT".
std::variant<std::pair<std::string, int>, ExitNow> parse_listen(std::string_view text) {
  auto bad = [&] {
    return usage_error("--listen expects HOST:PORT, like 127.0.0.1:47821, not '" + std::string(text) + "'");
  };
  std::string_view host;
  std::string_view port;
  // For "[::1]:8080" the "]:" is found at 4, so the host is the three characters from 1, "::1",
  // and the port starts at 6.
  if (text.starts_with('[')) {
    auto close = text.find("]:");
    if (close == std::string_view::npos) return bad();
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // The last colon splits the text, so "::1:8080" gives the host "::1", which still holds a
    // colon and is refused below. Without that test, an IPv6 address typed without a port would
    // lose its last group to the port.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return bad();
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return bad(); // IPv6 needs brackets
  }
  if (host.empty()) return bad();
  auto number = parse_number<int>(port);
  // Port 0 passes, since it asks the system for a free port. An empty port, as in "localhost:",
  // fails in parse_number.
  if (!number || *number < 0 || *number > 65535) {
    return usage_error("--listen needs a port from 0 to 65535, not '" + std::string(port) + "'");
  }
  return std::pair{std::string(host), *number};
}

// A publishable key is sent in a header by every client: plain token
// characters only, and long enough not to be a typo.
} // namespace

// Reads one name per turn up to the next comma and keeps the first of each: "google,apple,google"
// gives google and apple. Names must match exactly, so a space, a capital or an empty name between
// two commas refuses the whole list. An empty text gives an empty list, not a failure.
std::optional<std::vector<std::string>> sign_in_providers_from(std::string_view text) {
  std::vector<std::string> providers;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto name = text.substr(0, comma);
    if (name != "google" && name != "apple") return std::nullopt;
    if (std::find(providers.begin(), providers.end(), name) == providers.end()) providers.emplace_back(name);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return providers;
}

namespace {

bool valid_publishable_key(std::string_view key) {
  if (key.size() < 20 || key.size() > 256) return false;
  // Read as unsigned char because std::isalnum is undefined for negative values, which bytes above
  // 127 can be in a plain char.
  for (unsigned char c : key) {
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// Google's endpoints: https:// anywhere, plain http:// only on this machine
// (a stand-in for tests), where no token crosses a network.
bool usable_endpoint(std::string_view url) {
  if (url.starts_with("https://")) return url.size() > 8;
  for (std::string_view local : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (url.starts_with(local)) {
      const auto rest = url.substr(local.size());
      if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
    }
  }
  return false;
}

// A client id as Google issues them: printable, without spaces.
bool valid_client_id(std::string_view id) {
  if (id.empty() || id.size() > 256) return false;
  for (unsigned char c : id) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

} // namespace

std::string_view default_publishable_key() { return PLUMDIAL_PUBLISHABLE_KEY; }

// Answers seconds. A last character that isn't a digit is taken as the unit: "90m" becomes 90 with
// unit 60, so 5400, while "45" is 45 seconds. Just one unit is read, so "1h30m" fails on the
// "1h30" that is left, and "m" alone fails as an empty number.
std::optional<std::int64_t> parse_duration(std::string_view text) {
  std::int64_t unit = 1;
  if (!text.empty() && !std::isdigit(static_cast<unsigned char>(text.back()))) {
    switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 24 * 3600; break;
    default: return std::nullopt;
    }
    text.remove_suffix(1);
  }
  auto number = parse_number<std::int64_t>(text);
  // Compared by division before multiplying, because a signed overflow would be undefined. With
  // days, the largest number accepted is 106751991167300.
  if (!number || *number < 0 || *number > std::numeric_limits<std::int64_t>::max() / unit) return std::nullopt;
  return *number * unit;
}

// The defaults and limits here are plain text, not taken from the constants and Options fields
// that set them, so a change there has to be made here too.
std::string usage_text() {
  return "Usage: plumdial-service [OPTION]...\n"
         "       plumdial-service import --user EMAIL [--data DIR] FILE.ics\n"
         "Plumdial's local calendar and identity service.\n"
         "\n"
         "  --listen HOST:PORT     address to listen on (default 127.0.0.1:47821;\n"
         "                         port 0 picks a free port)\n"
         "  --data DIR             where the service keeps its data (default\n"
         "                         $XDG_DATA_HOME/plumdial, else ~/.local/share/plumdial)\n"
         "  --allow-origin ORIGIN  also accept browser requests from ORIGIN, such as\n"
         "                         http://localhost:3000 (may be repeated)\n"
         "  --allow-dev-origins    also accept the web UI's development and preview\n"
         "                         servers (http://localhost:5173 and :4173)\n"
         "  --max-body BYTES       largest request body accepted (default 1048576)\n"
         "  --public-origin ORIGIN where guests open booking links (default: this\n"
         "                         service's own address)\n"
         "\n"
         "Identity service (/auth/v1/):\n"
         "  --publishable-key KEY  the project's publishable key, which clients send\n"
         "                         as 'apikey' (default: the one this build carries)\n"
         "  --require-email-confirmation\n"
         "                         new accounts confirm their address by e-mail\n"
         "                         before they can sign in (default: signed in at once)\n"
         "  --jwt-secret-file FILE  the secret that signs access tokens (at least\n"
         "                         32 characters); else $PLUMDIAL_JWT_SECRET; else\n"
         "                         DIR/jwt-secret, created on first start (mode 0600)\n"
         "  --secrets-key-file FILE  the key that seals provider tokens at rest (64\n"
         "                         hexadecimal digits); else $PLUMDIAL_SECRETS_KEY;\n"
         "                         else DIR/secrets.key, created on first start\n"
         "  --no-rate-limits       turn the sign-in and e-mail rate limits off (for\n"
         "                         load tests on a private machine only)\n"
         "  --session-lifetime DURATION\n"
         "                         end sessions this long after their sign-in, such\n"
         "                         as 30d, 12h or 90m (default: they last until\n"
         "                         signed out)\n"
         "  --refresh-reuse-interval SECONDS\n"
         "                         how long a refresh token that was just used still\n"
         "                         answers with its successor, for a client retrying\n"
         "                         a refresh whose answer it lost (default 10; 0 to\n"
         "                         3600)\n"
         "\n"
         "Mail relay (SMTP over TLS; without one, every message goes to DIR/outbox/\n"
         "and a line in the log):\n"
         "  --smtp-url URL         smtps://HOST[:PORT], or smtp://HOST[:PORT] with\n"
         "                         STARTTLS (required)\n"
         "  --smtp-user USER       the relay's login\n"
         "  --smtp-password-file FILE\n"
         "                         the relay's password, in a file of its own\n"
         "  --smtp-from ADDRESS    the sender (default no-reply@plumdial.invalid)\n"
         "  --smtp-ca-file FILE    also trust the CA certificates in FILE\n"
         "\n"
         "Remote calendars:\n"
         "  --sign-in-providers LIST\n"
         "                         the browser sign-ins this deployment has, of google\n"
         "                         and apple, comma-separated (default none)\n"
         "  --caldav-server URL    where Apple Calendar connections start discovery\n"
         "                         (default https://caldav.icloud.com)\n"
         "  --sync-interval SECONDS  how often connected calendars sync (default 300)\n"
         "  --write-deadline SECONDS how long a change to a connected calendar may take\n"
         "                         before the window is answered (default 20)\n"
         "  --remote-private-addresses allow|refuse\n"
         "                         whether calendar servers may be on this machine or\n"
         "                         its local networks (loopback, private, link-local\n"
         "                         addresses, checked after name lookup); refuse for a\n"
         "                         service shared by several people or hosted, which\n"
         "                         also stops such requests going through a proxy\n"
         "                         (default allow)\n"
         "\n"
         "Google Calendar (OAuth for installed apps; without a client id, the app\n"
         "says Google accounts can't be connected yet):\n"
         "  --google-client-id ID  the deployment's OAuth client id\n"
         "  --google-client-secret-file FILE\n"
         "                         its client secret, in a file of its own\n"
         "  --google-accounts-url URL  the consent page's origin\n"
         "                         (default https://accounts.google.com)\n"
         "  --google-oauth-url URL  the token endpoint's origin\n"
         "                         (default https://oauth2.googleapis.com)\n"
         "  --google-api-url URL   the Calendar API's origin\n"
         "                         (default https://www.googleapis.com)\n"
         "\n"
         "  --help                 show this help and exit\n"
         "  --version              show the version and exit\n"
         "\n"
         "It prints 'plumdial-service listening on http://HOST:PORT' once it listens,\n"
         "and stops cleanly on SIGTERM or SIGINT.\n";
}

// The reverse of parse_listen: a host with a colon gets its brackets back, so "::1" and 8080 give
// "[::1]:8080", and the last colon is clearly the one before the port.
std::string format_address(std::string_view host, int port) {
  std::string text = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
  return text + ":" + std::to_string(port);
}

// A repeated option replaces its earlier value, except for the origins, which add up in
// allowed_origins. Nothing is kept from a failed parse: the caller gets either complete Options or
// the ExitNow.
std::variant<Options, ExitNow> parse_options(std::span<const std::string_view> args, std::string_view version) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Acts as soon as it is reached: "--help --max-body 0" prints the help, but "--max-body 0
    // --help" ends with the usage error. Taken as the value of an option before it, "--help" isn't
    // seen here at all.
    if (arg == "--help" || arg == "-h") return ExitNow{0, usage_text()};
    if (arg == "--version") return ExitNow{0, "plumdial-service " + std::string(version) + "\n"};

    // The options without a value are compared as whole arguments, before any split at "=".
    // "--no-rate-limits=1" therefore matches none of them and is refused as unknown below.
    if (arg == "--require-email-confirmation") {
      options.require_email_confirmation = true;
      continue;
    }
    if (arg == "--allow-dev-origins") {
      for (auto &origin : http::cors::development_origins()) options.allowed_origins.push_back(origin);
      continue;
    }
    if (arg == "--no-rate-limits") {
      options.rate_limits = false;
      continue;
    }

    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    // Split at the first "=", so a value may hold more of them: "--data=/srv/a=b" names the
    // directory "/srv/a=b".
    if (auto equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      inline_value = arg.substr(equals + 1);
    }
    // Checked before a value is taken, so an unknown option at the end is reported as unknown, not
    // as lacking a value. A new option needs its name here and a branch below; with the name alone
    // it would fall to the last branch and be read as --max-body. The two prefixes let whole
    // families through, and their branches refuse the names they don't know.
    if (name != "--listen" && name != "--data" && name != "--allow-origin" && name != "--max-body" &&
        name != "--publishable-key" && name != "--jwt-secret-file" && name != "--secrets-key-file" &&
        name != "--session-lifetime" && name != "--refresh-reuse-interval" && name != "--caldav-server" &&
        name != "--sign-in-providers" && name != "--sync-interval" && name != "--write-deadline" &&
        name != "--public-origin" && name != "--remote-private-addresses" && !name.starts_with("--smtp-") &&
        !name.starts_with("--google-")) {
      return usage_error(arg.starts_with('-') ? "unknown option " + std::string(name)
                                              : "unexpected argument '" + std::string(arg) + "'");
    }
    std::string_view value;
    // An empty inline value counts as given: "--data=" reaches the check for an empty directory
    // and doesn't take the next argument.
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      // Moves the loop past the value, which would otherwise be read as an argument of its own.
      value = args[++i];
    } else {
      return usage_error(std::string(name) + " needs a value");
    }

    if (name == "--listen") {
      auto listen = parse_listen(value);
      if (auto *exit = std::get_if<ExitNow>(&listen)) return *exit;
      std::tie(options.host, options.port) = std::get<std::pair<std::string, int>>(listen);
    } else if (name == "--data") {
      if (value.empty()) return usage_error("--data needs a directory");
      options.data_dir = std::filesystem::path(value);
    } else if (name == "--publishable-key") {
      if (!valid_publishable_key(value)) {
        return usage_error("--publishable-key expects a key of 20 to 256 letters, digits, '_' or '-'");
      }
      options.publishable_key = std::string(value);
    } else if (name == "--session-lifetime") {
      auto seconds = parse_duration(value);
      // Zero is refused rather than read as "no limit"; leaving the option out is what keeps the
      // default. The message spells out the limit as ten years, so it has to follow a change of
      // the constant.
      if (!seconds || *seconds == 0 || *seconds > kLongestSessionLifetimeSeconds) {
        return usage_error("--session-lifetime expects a duration like 30d, 12h or 90m, up to ten years, not '" +
                           std::string(value) + "'");
      }
      options.session_lifetime_seconds = *seconds;
    } else if (name == "--refresh-reuse-interval") {
      auto seconds = parse_number<std::int64_t>(value);
      // Unlike the session lifetime, 0 is allowed and no unit is read, so "10s" is refused.
      if (!seconds || *seconds < 0 || *seconds > kLongestRefreshReuseSeconds) {
        return usage_error("--refresh-reuse-interval needs a number of seconds from 0 to " +
                           std::to_string(kLongestRefreshReuseSeconds) + ", not '" + std::string(value) + "'");
      }
      options.refresh_reuse_seconds = *seconds;
    } else if (name == "--jwt-secret-file" || name == "--secrets-key-file") {
      if (value.empty()) return usage_error(std::string(name) + " needs a file");
      (name == "--jwt-secret-file" ? options.jwt_secret_file : options.secrets_key_file) = std::filesystem::path(value);
    } else if (name == "--smtp-url") {
      if (auto checked = auth::check_relay_url(value); !checked) {
        return usage_error("--smtp-url: " + checked.error().message);
      }
      options.smtp_url = std::string(value);
    } else if (name == "--smtp-user") {
      options.smtp_user = std::string(value);
    } else if (name == "--smtp-password-file" || name == "--smtp-ca-file") {
      if (value.empty()) return usage_error(std::string(name) + " needs a file");
      (name == "--smtp-password-file" ? options.smtp_password_file : options.smtp_ca_file) =
          std::filesystem::path(value);
    } else if (name == "--smtp-from") {
      // A light check, not a full address grammar. It keeps out line breaks, angle brackets and
      // spaces, which would end or split the address in a mail header or SMTP command.
      if (value.find('@') == std::string_view::npos || value.find_first_of("<>\r\n ") != std::string_view::npos) {
        return usage_error("--smtp-from expects an address like calendar@example.com");
      }
      options.smtp_from = std::string(value);
    } else if (name.starts_with("--smtp-")) {
      return usage_error("unknown option " + std::string(name));
    } else if (name == "--sign-in-providers") {
      auto providers = sign_in_providers_from(value);
      if (!providers) {
        return usage_error("--sign-in-providers expects a comma-separated list of google and apple, not '" +
                           std::string(value) + "'");
      }
      // The list replaces the one from an earlier --sign-in-providers; the two aren't merged.
      options.sign_in_providers = std::move(*providers);
    } else if (name == "--caldav-server") {
      auto checked = connections::check_server_url(std::string(value));
      if (!std::holds_alternative<connections::CheckedUrl>(checked)) {
        return usage_error("--caldav-server expects an https:// address (http:// only on this computer) without a "
                           "login, like https://caldav.icloud.com");
      }
      // Keeps the URL that the check answers, not the text as typed.
      options.caldav_server_url = std::get<connections::CheckedUrl>(checked).url;
    } else if (name == "--remote-private-addresses") {
      if (value != "allow" && value != "refuse") {
        return usage_error("--remote-private-addresses expects allow or refuse, not '" + std::string(value) + "'");
      }
      options.refuse_private_addresses = value == "refuse";
    } else if (name == "--public-origin") {
      auto origin = http::cors::normalize_origin(value);
      if (!origin) return usage_error("--public-origin expects an origin like https://book.example.com");
      // Stored as normalize_origin answers it, the same form that --allow-origin adds to the list.
      options.public_origin = *origin;
      // The booking pages post to themselves from there.
      options.allowed_origins.push_back(*origin);
    } else if (name == "--sync-interval") {
      auto seconds = parse_number<int>(value);
      if (!seconds || *seconds < 1 || *seconds > 86400) {
        return usage_error("--sync-interval needs a number of seconds from 1 to 86400");
      }
      options.sync_interval_seconds = *seconds;
    } else if (name == "--write-deadline") {
      auto seconds = parse_number<int>(value);
      if (!seconds || *seconds < 1 || *seconds > 600) {
        return usage_error("--write-deadline needs a number of seconds from 1 to 600");
      }
      options.write_deadline_seconds = *seconds;
    } else if (name == "--google-client-id") {
      if (!valid_client_id(value)) {
        return usage_error("--google-client-id expects an id like 1234-abc.apps.googleusercontent.com");
      }
      options.google_client_id = std::string(value);
    } else if (name == "--google-client-secret-file") {
      if (value.empty()) return usage_error("--google-client-secret-file needs a file");
      options.google_client_secret_file = std::filesystem::path(value);
    } else if (name == "--google-accounts-url" || name == "--google-oauth-url" || name == "--google-api-url") {
      if (!usable_endpoint(value)) {
        return usage_error(std::string(name) + " expects an https:// address (http:// only on this computer), not '" +
                           std::string(value) + "'");
      }
      std::string url(value);
      while (url.ends_with('/')) url.pop_back();
      (name == "--google-accounts-url" ? options.google_accounts_url
       : name == "--google-oauth-url"  ? options.google_oauth_url
                                       : options.google_api_url) = url;
    } else if (name.starts_with("--google-")) {
      return usage_error("unknown option " + std::string(name));
    } else if (name == "--allow-origin") {
      auto origin = http::cors::normalize_origin(value);
      if (!origin) {
        return usage_error("--allow-origin expects an origin like http://localhost:3000, not '" + std::string(value) +
                           "'");
      }
      options.allowed_origins.push_back(*origin);
    } else {
      // Only --max-body gets this far, as the list of names above has turned away the rest. The
      // number is unsigned, so "-1" fails to parse and can't wrap around to a huge limit.
      auto bytes = parse_number<std::size_t>(value);
      if (!bytes || *bytes == 0 || *bytes > kLargestMaxBody) {
        return usage_error("--max-body needs a number of bytes from 1 to " + std::to_string(kLargestMaxBody) +
                           ", not '" + std::string(value) + "'");
      }
      options.max_body_bytes = *bytes;
    }
  }
  // Checked after the loop, so --smtp-user may come before --smtp-url on the command line.
  if (!options.smtp_url && (!options.smtp_user.empty() || options.smtp_password_file || options.smtp_ca_file)) {
    return usage_error("the --smtp- options need --smtp-url");
  }
  // True when just one of the two is there. With a user and no file, "empty" is false and "no
  // file" is true, they differ, and the options are refused; with both or neither the two sides
  // are equal. A relay without a login is therefore fine.
  if (options.smtp_url && options.smtp_user.empty() != !options.smtp_password_file) {
    return usage_error("--smtp-user and --smtp-password-file go together");
  }
  // The same test as for the relay's login: both or neither. With neither, Google accounts stay
  // unavailable and the service still starts.
  if (options.google_client_id.empty() != !options.google_client_secret_file) {
    return usage_error("--google-client-id and --google-client-secret-file go together");
  }
  return options;
}

} // namespace plumdial::app
