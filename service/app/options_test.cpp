/*
 * Checks how the command line turns into either an Options value or an ExitNow, without starting
 * the service or opening the files it names. Tests hand their arguments to one helper, then look
 * at the variant: accepted lines are compared field by field, refused ones by exit code and
 * message. Related refusals sit in tables next to the settings they belong to, and the rest run as
 * one parameterised suite that compares the whole message. Durations, addresses and the usage text
 * are also checked by direct calls. No state is shared, so the tests can run in any order.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>

namespace plumdial::app {
namespace {

// Takes a vector because a braced list doesn't convert to the span parse_options wants. The vector
// lives only for this call, which is enough since Options and ExitNow hold strings of their own.
// The version given here is the one the --version test expects back.
std::variant<Options, ExitNow> parse(std::vector<std::string_view> args) { return parse_options(args, "1.2.3"); }

TEST(Options, DefaultsWithoutArguments) {
  auto parsed = parse({});
  // Stops the test here if the line was refused; std::get on the wrong alternative would throw
  // instead.
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const auto &options = std::get<Options>(parsed);
  EXPECT_EQ(options.host, "127.0.0.1");
  EXPECT_EQ(options.port, 47821);
  EXPECT_FALSE(options.data_dir);
  EXPECT_TRUE(options.allowed_origins.empty());
  EXPECT_EQ(options.max_body_bytes, 1024u * 1024u);
  EXPECT_FALSE(options.refuse_private_addresses);
}

TEST(Options, RemoteCalendarSettings) {
  // No check of the alternative first: a refusal makes std::get throw std::bad_variant_access,
  // which GoogleTest reports as a failure of this test.
  auto shared = std::get<Options>(
      parse({"--remote-private-addresses", "refuse", "--caldav-server", "HTTPS://CalDav.Example.com"}));
  EXPECT_TRUE(shared.refuse_private_addresses);
  // The scheme is lowercased and an empty path becomes "/", but the host keeps its capitals.
  // Allowed origins differ: their host is lowercased too.
  EXPECT_EQ(shared.caldav_server_url, "https://CalDav.Example.com/");
  EXPECT_FALSE(std::get<Options>(parse({"--remote-private-addresses=allow"})).refuse_private_addresses);
}

TEST(Options, SignInProviders) {
  // Unset must stay distinct from an empty list: only when it is unset does run_service look at
  // PLUMDIAL_SIGN_IN_PROVIDERS.
  EXPECT_FALSE(std::get<Options>(parse({})).sign_in_providers.has_value());
  // A repeated name is kept once, and an empty value after "=" is a valid way to turn the browser
  // sign-ins off, whatever the environment says.
  const std::pair<std::vector<std::string_view>, std::vector<std::string>> rows[] = {
      {{"--sign-in-providers", "google,apple"}, {"google", "apple"}},
      {{"--sign-in-providers=apple"}, {"apple"}},
      {{"--sign-in-providers", "google,google"}, {"google"}},
      {{"--sign-in-providers="}, {}},
  };
  for (const auto &[args, expected] : rows) {
    auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << args.front();
    // Compares an optional with a plain vector. An unset optional equals no vector, so the last
    // row passes only if the option stored an empty list.
    EXPECT_EQ(std::get<Options>(parsed).sign_in_providers, expected) << args.front();
  }
}

TEST(Options, AcceptsEveryOptionInBothSpellings) {
  // Mixes "--name value" with "--name=value". Arguments arrive already split, so the space in
  // "state dir" belongs to the value.
  auto parsed = parse({"--listen", "[::1]:0", "--data=state dir", "--allow-origin", "HTTP://LocalHost:3000",
                       "--allow-origin=app://localhost", "--max-body", "2048"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const auto &options = std::get<Options>(parsed);
  // The brackets only separate the IPv6 address from its port and are dropped here; format_address
  // puts them back for URLs.
  EXPECT_EQ(options.host, "::1");
  // Port 0 asks the system for a free port, which is why run_service builds its origins from the
  // port that bind returns, not from this field.
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.data_dir, std::filesystem::path("state dir"));
  // Each --allow-origin adds to the list, in the order given. Scheme and host are lowercased, and
  // a scheme other than http is accepted.
  EXPECT_EQ(options.allowed_origins, (std::vector<std::string>{"http://localhost:3000", "app://localhost"}));
  EXPECT_EQ(options.max_body_bytes, 2048u);
}

TEST(Options, DevelopmentServersAreTrustedOnlyWhenAskedFor) {
  auto dev = std::get<Options>(parse({"--allow-dev-origins"}));
  EXPECT_EQ(dev.allowed_origins, (std::vector<std::string>{"http://127.0.0.1:5173", "http://localhost:5173",
                                                           "http://127.0.0.1:4173", "http://localhost:4173"}));
}

TEST(Options, MailRelaySettings) {
  auto relay = std::get<Options>(parse({"--smtp-url", "smtps://mail.example.com:465", "--smtp-user", "cal",
                                        "--smtp-password-file", "pw", "--smtp-from", "cal@example.com"}));
  EXPECT_EQ(relay.smtp_url, "smtps://mail.example.com:465");
  EXPECT_EQ(relay.smtp_user, "cal");
  // Parsing keeps only the path, so no file "pw" has to exist; mail_relay reads the password when
  // the service starts.
  EXPECT_EQ(relay.smtp_password_file, std::filesystem::path("pw"));
  EXPECT_EQ(relay.smtp_from, "cal@example.com");
  // The first broken rule decides the message: --smtp-user alone lacks both a relay address and a
  // password file, and the missing address is what gets reported.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> refused{
      {{"--smtp-url", "http://mail.example.com"}, "--smtp-url: the mail relay must be an smtp:// or smtps:// address"},
      {{"--smtp-url", "smtp://user:pw@mail.example.com"},
       "--smtp-url: put the relay's login in --smtp-user, not in its address"},
      {{"--smtp-user", "cal"}, "the --smtp- options need --smtp-url"},
      {{"--smtp-url", "smtp://mail.example.com", "--smtp-user", "cal"},
       "--smtp-user and --smtp-password-file go together"},
      {{"--smtp-url", "smtp://mail.example.com", "--smtp-from", "Cal <cal@example.com>"},
       "--smtp-from expects an address like calendar@example.com"},
      {{"--smtp-port", "25"}, "unknown option --smtp-port"},
  };
  for (const auto &[args, message] : refused) {
    auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<ExitNow>(parsed)) << message;
    EXPECT_EQ(std::get<ExitNow>(parsed).code, 2) << message;
    // Looks for the message inside the text, so rows may leave out the closing hint about --help
    // or the quoted value.
    EXPECT_NE(std::get<ExitNow>(parsed).text.find(message), std::string::npos) << std::get<ExitNow>(parsed).text;
  }
}

TEST(Options, GoogleSettings) {
  auto defaults = std::get<Options>(parse({}));
  // An empty client id is what google_client takes to mean that the deployment has no Google
  // client.
  EXPECT_EQ(defaults.google_client_id, "");
  EXPECT_FALSE(defaults.google_client_secret_file);
  EXPECT_EQ(defaults.google_accounts_url, "https://accounts.google.com");
  EXPECT_EQ(defaults.google_oauth_url, "https://oauth2.googleapis.com");
  EXPECT_EQ(defaults.google_api_url, "https://www.googleapis.com");

  auto google = std::get<Options>(
      parse({"--google-client-id", "1234-abc.apps.googleusercontent.com", "--google-client-secret-file=secret",
             "--google-accounts-url", "http://127.0.0.1:9000/", "--google-oauth-url=http://localhost:9000",
             "--google-api-url", "https://apis.example.com"}));
  EXPECT_EQ(google.google_client_id, "1234-abc.apps.googleusercontent.com");
  EXPECT_EQ(google.google_client_secret_file, std::filesystem::path("secret"));
  // The trailing slash is dropped here, whereas --caldav-server gains one.
  EXPECT_EQ(google.google_accounts_url, "http://127.0.0.1:9000");
  EXPECT_EQ(google.google_oauth_url, "http://localhost:9000");
  EXPECT_EQ(google.google_api_url, "https://apis.example.com");

  // google_client dereferences the secret file's path as soon as there is a client id, so it
  // relies on the two being refused apart. "with space" also lacks a secret file, yet the
  // complaint is about the id: values are checked before the pair. 127.0.0.1.example.com only
  // begins like a loopback address, so plain http is refused for it.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> refused{
      {{"--google-client-id", "abc"}, "--google-client-id and --google-client-secret-file go together"},
      {{"--google-client-secret-file", "secret"}, "--google-client-id and --google-client-secret-file go together"},
      {{"--google-client-id", "with space"}, "--google-client-id expects an id like"},
      {{"--google-client-secret", "s3cret"}, "unknown option --google-client-secret"},
      {{"--google-api-url", "http://apis.example.com"},
       "--google-api-url expects an https:// address (http:// only on this computer), not 'http://apis.example.com'"},
      {{"--google-oauth-url", "http://127.0.0.1.example.com"}, "--google-oauth-url expects an https:// address"},
      {{"--google-accounts-url"}, "--google-accounts-url needs a value"},
  };
  for (const auto &[args, message] : refused) {
    auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<ExitNow>(parsed)) << message;
    EXPECT_EQ(std::get<ExitNow>(parsed).code, 2) << message;
    EXPECT_NE(std::get<ExitNow>(parsed).text.find(message), std::string::npos) << std::get<ExitNow>(parsed).text;
  }
}

TEST(Options, IdentitySettings) {
  auto defaults = std::get<Options>(parse({}));
  EXPECT_FALSE(defaults.require_email_confirmation);
  EXPECT_TRUE(defaults.rate_limits);
  // Stays unset even though the build has a default key; run_service fills that in.
  EXPECT_FALSE(defaults.publishable_key);
  // The build's default key is the one plumdial.config.json carries.
  EXPECT_TRUE(default_publishable_key().starts_with("sb_publishable_"));
  // 15 characters of prefix and 31 after it, well within the 20 to 256 that --publishable-key
  // accepts.
  EXPECT_EQ(default_publishable_key().size(), 46u);

  auto parsed =
      parse({"--require-email-confirmation", "--publishable-key", "sb_publishable_abcdefghijklmnopqrstuvwxyz0123",
             "--jwt-secret-file=jwt", "--secrets-key-file", "key", "--no-rate-limits"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const auto &options = std::get<Options>(parsed);
  EXPECT_TRUE(options.require_email_confirmation);
  EXPECT_FALSE(options.rate_limits);
  EXPECT_EQ(options.publishable_key, "sb_publishable_abcdefghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(options.jwt_secret_file, std::filesystem::path("jwt"));
  EXPECT_EQ(options.secrets_key_file, std::filesystem::path("key"));

  // Only the flags listed here are looked for in the help text; a new option has to be added by
  // hand to be covered.
  for (auto flag : {"--publishable-key", "--require-email-confirmation", "--jwt-secret-file", "--secrets-key-file",
                    "--no-rate-limits"}) {
    EXPECT_NE(usage_text().find(flag), std::string::npos) << flag;
  }
}

TEST(Options, SessionSettings) {
  auto defaults = std::get<Options>(parse({}));
  EXPECT_EQ(defaults.refresh_reuse_seconds, 10);
  EXPECT_FALSE(defaults.session_lifetime_seconds); // sessions last until signed out

  auto parsed = std::get<Options>(parse({"--session-lifetime", "30d", "--refresh-reuse-interval=0"}));
  // 30 days come to 2,592,000 seconds.
  EXPECT_EQ(parsed.session_lifetime_seconds, 30 * 24 * 3600);
  // Zero is a valid reuse interval, while --session-lifetime refuses it.
  EXPECT_EQ(parsed.refresh_reuse_seconds, 0);
  for (auto flag : {"--session-lifetime", "--refresh-reuse-interval"}) {
    EXPECT_NE(usage_text().find(flag), std::string::npos) << flag;
  }
}

TEST(Options, DurationsReadAsSeconds) {
  // One unit at most, directly after whole digits: 45m is 45 * 60 = 2700. The last row's number
  // fits in 64 bits, but times 86,400 it doesn't, so the multiplication has to be checked as well
  // as the digits. Zero passes here; limits such as the ten years belong to the options that use
  // the function.
  const std::vector<std::pair<std::string_view, std::optional<std::int64_t>>> cases{
      {"90", 90},
      {"90s", 90},
      {"45m", 2700},
      {"12h", 43200},
      {"30d", 2592000},
      {"0", 0},
      {"", std::nullopt},
      {"d", std::nullopt},
      {"1w", std::nullopt},
      {"-5m", std::nullopt},
      {"1.5h", std::nullopt},
      {"12 h", std::nullopt},
      {"99999999999999999d", std::nullopt},
  };
  for (const auto &[text, seconds] : cases) {
    // The quotes keep the empty text visible in a failure.
    EXPECT_EQ(parse_duration(text), seconds) << "'" << text << "'";
  }
}

TEST(Options, HelpAndVersionEndTheProgramSuccessfully) {
  for (std::string_view flag : {"--help", "-h"}) {
    // Help wins even after a valid option, so the settings read before it are discarded.
    auto parsed = parse({"--listen", "127.0.0.1:1", flag});
    ASSERT_TRUE(std::holds_alternative<ExitNow>(parsed));
    EXPECT_EQ(std::get<ExitNow>(parsed).code, 0);
    EXPECT_EQ(std::get<ExitNow>(parsed).text, usage_text());
  }
  auto version = parse({"--version"});
  ASSERT_TRUE(std::holds_alternative<ExitNow>(version));
  // Carries its own line break, unlike the usage errors below.
  EXPECT_EQ(std::get<ExitNow>(version).text, "plumdial-service 1.2.3\n");
}

// One refused command line and its complete message. The views point at string literals, so they
// remain valid until the rows run.
struct BadLine {
  std::vector<std::string_view> args;
  std::string message;
};

class BadCommandLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLines, EndWithOneLineAndCodeTwo) {
  auto parsed = parse(GetParam().args);
  ASSERT_TRUE(std::holds_alternative<ExitNow>(parsed));
  const auto &exit = std::get<ExitNow>(parsed);
  EXPECT_EQ(exit.code, 2);
  // The whole text has to match, so rewording a message or its hint means changing its row.
  EXPECT_EQ(exit.text, GetParam().message);
  // Equality alone would let through a row whose own message contained a line break.
  EXPECT_EQ(exit.text.find('\n'), std::string::npos);
}

// Many rows sit just past a limit: port 65536, 3601 seconds, or 3700d, which is more than the 10 *
// 366 = 3660 days allowed. "::1:80" is refused because without brackets the port can't be told
// from the address. In the --caldav-server row "localhost:1" is a login and the host is
// caldav.example.com, so it isn't an address on this computer. Tests are named by position, so
// inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadCommandLines,
    ::testing::Values(
        BadLine{{"--port", "1"}, "unknown option --port (see --help)"},
        BadLine{{"serve"}, "unexpected argument 'serve' (see --help)"},
        BadLine{{"--listen"}, "--listen needs a value (see --help)"},
        BadLine{{"--data", "/tmp/x", "--max-body"}, "--max-body needs a value (see --help)"},
        BadLine{{"--listen", "47821"}, "--listen expects HOST:PORT, like 127.0.0.1:47821, not '47821' (see --help)"},
        BadLine{{"--listen", ":47821"}, "--listen expects HOST:PORT, like 127.0.0.1:47821, not ':47821' (see --help)"},
        BadLine{{"--listen", "::1:80"}, "--listen expects HOST:PORT, like 127.0.0.1:47821, not '::1:80' (see --help)"},
        BadLine{{"--listen", "127.0.0.1:65536"}, "--listen needs a port from 0 to 65535, not '65536' (see --help)"},
        BadLine{{"--listen", "127.0.0.1:-1"}, "--listen needs a port from 0 to 65535, not '-1' (see --help)"},
        BadLine{{"--listen", "127.0.0.1:http"}, "--listen needs a port from 0 to 65535, not 'http' (see --help)"},
        BadLine{{"--listen=localhost:"}, "--listen needs a port from 0 to 65535, not '' (see --help)"},
        BadLine{{"--data="}, "--data needs a directory (see --help)"},
        BadLine{{"--publishable-key", "short"},
                "--publishable-key expects a key of 20 to 256 letters, digits, '_' or '-' (see --help)"},
        BadLine{{"--publishable-key", "sb_publishable_with space inside"},
                "--publishable-key expects a key of 20 to 256 letters, digits, '_' or '-' (see --help)"},
        BadLine{{"--jwt-secret-file="}, "--jwt-secret-file needs a file (see --help)"},
        BadLine{{"--allow-origin", "*"},
                "--allow-origin expects an origin like http://localhost:3000, not '*' (see --help)"},
        BadLine{{"--allow-origin", "http://localhost:3000/"},
                "--allow-origin expects an origin like http://localhost:3000, not 'http://localhost:3000/' (see "
                "--help)"},
        BadLine{{"--max-body", "0"}, "--max-body needs a number of bytes from 1 to 1073741824, not '0' (see --help)"},
        BadLine{{"--max-body", "1MB"},
                "--max-body needs a number of bytes from 1 to 1073741824, not '1MB' (see --help)"},
        BadLine{{"--max-body", "99999999999999999999999"},
                "--max-body needs a number of bytes from 1 to 1073741824, not '99999999999999999999999' (see "
                "--help)"},
        BadLine{{"--session-lifetime", "0"},
                "--session-lifetime expects a duration like 30d, 12h or 90m, up to ten years, not '0' (see --help)"},
        BadLine{{"--session-lifetime", "forever"},
                "--session-lifetime expects a duration like 30d, 12h or 90m, up to ten years, not 'forever' (see "
                "--help)"},
        BadLine{{"--session-lifetime=3700d"},
                "--session-lifetime expects a duration like 30d, 12h or 90m, up to ten years, not '3700d' (see "
                "--help)"},
        BadLine{{"--refresh-reuse-interval", "10s"},
                "--refresh-reuse-interval needs a number of seconds from 0 to 3600, not '10s' (see --help)"},
        BadLine{{"--remote-private-addresses", "yes"},
                "--remote-private-addresses expects allow or refuse, not 'yes' (see --help)"},
        BadLine{{"--caldav-server", "http://localhost:1@caldav.example.com/"},
                "--caldav-server expects an https:// address (http:// only on this computer) without a login, like "
                "https://caldav.icloud.com (see --help)"},
        BadLine{{"--sign-in-providers", "google,github"},
                "--sign-in-providers expects a comma-separated list of google and apple, not 'google,github' (see "
                "--help)"},
        BadLine{{"--refresh-reuse-interval", "3601"},
                "--refresh-reuse-interval needs a number of seconds from 0 to 3600, not '3601' (see --help)"}),
    [](const auto &info) { return "row" + std::to_string(info.index); });

// An IPv6 address has colons of its own, so it needs brackets before a port can follow.
// run_service builds its origins and the line announcing its address from this form.
TEST(Options, AddressesAppearAsInAUrl) {
  EXPECT_EQ(format_address("127.0.0.1", 47821), "127.0.0.1:47821");
  EXPECT_EQ(format_address("localhost", 0), "localhost:0");
  EXPECT_EQ(format_address("::1", 8080), "[::1]:8080");
}

} // namespace
} // namespace plumdial::app
