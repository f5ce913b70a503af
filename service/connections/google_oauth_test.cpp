/*
 * Checks the Google sign-in helpers that need no network: reading the client secret, the stored
 * form of tokens, the id token's address, and the scopes and consent address. The first test works
 * on files in a temporary directory, the rest on strings in memory. Tables of cases cover the
 * refusals.
 */
#include "connections/google_oauth.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "auth/crypto.hpp"
#include "testing/support.hpp"

namespace plumdial::connections::google {
namespace {

TEST(GoogleOAuth, AClientSecretOthersMayReadIsRefused) {
  testing::TempDir dir;
  struct Case {
    const char *name;
    mode_t mode;
    const char *text;
    bool read;
  };
  // 0604 and 0620 each open the file in a single way, so a check of the group bits alone or the
  // read bits alone would fail here. The first case also covers the cut at the line end, including
  // the carriage return.
  const Case cases[] = {
      {"private", 0600, "GOCSPX-secret\r\nsecond line\n", true},
      {"owner_read_only", 0400, "GOCSPX-secret", true},
      {"group_readable", 0640, "GOCSPX-secret\n", false},
      {"world_readable", 0644, "GOCSPX-secret\n", false},
      {"other_readable_only", 0604, "GOCSPX-secret\n", false},
      {"group_writable", 0620, "GOCSPX-secret\n", false},
      {"private_but_empty", 0600, "\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.path() / c.name;
    std::ofstream(file) << c.text;
    // The umask affects the mode of a newly created file, so the case's mode is set outright. The
    // temporary stream has flushed and closed the file by then.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    auto secret = read_client_secret(file);
    ASSERT_EQ(bool(secret), c.read) << (secret ? *secret : secret.error().message);
    if (c.read) {
      EXPECT_EQ(*secret, "GOCSPX-secret");
    } else if (c.mode != 0600) {
      // private_but_empty has mode 0600 and fails for its empty first line, so its message gives
      // no chmod advice.
      EXPECT_NE(secret.error().message.find("chmod 600"), std::string::npos);
    }
  }
  // A link to a private file is not followed: the link's target could change under us.
  std::filesystem::create_symlink(dir.path() / "private", dir.path() / "link");
  EXPECT_FALSE(read_client_secret(dir.path() / "link"));
  EXPECT_FALSE(read_client_secret(dir.path() / "missing"));
}

TEST(GoogleOAuth, TokensSurviveTheirSealedText) {
  const Tokens tokens{"ya29.access", "1//refresh", 1792047600};
  auto back = tokens_from_text(tokens_text(tokens));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->access_token, tokens.access_token);
  EXPECT_EQ(back->refresh_token, tokens.refresh_token);
  EXPECT_EQ(back->expires_at, tokens.expires_at);
  // A CalDAV password or a damaged record is no set of tokens.
  for (const char *text : {"abcd-efgh-ijkl-mnop", "[]", "{}", R"({"access":"","refresh":""})", ""}) {
    // The password and the empty string aren't JSON, [] isn't an object, and the two objects hold
    // no token.
    EXPECT_FALSE(tokens_from_text(text)) << text;
  }
}

TEST(GoogleOAuth, TheAddressComesFromTheIdTokensClaims) {
  const auto part = [](std::string_view json) { return auth::crypto::base64url(json); };
  struct Case {
    std::string id_token;
    std::string email;
  };
  // a.!!!.c has both dots and gets as far as the decoding, where ! isn't a base64url character;
  // one.dot stops earlier for want of a second dot.
  const Case cases[] = {
      {part(R"({"alg":"RS256"})") + "." + part(R"({"email":"ana@example.com","sub":"1"})") + ".sig", "ana@example.com"},
      {part(R"({"alg":"RS256"})") + "." + part(R"({"sub":"1"})") + ".sig", ""},
      {part(R"({"alg":"RS256"})") + "." + part(R"({"email":42})") + ".sig", ""},
      {part(R"({"alg":"RS256"})") + "." + part("not json") + ".sig", ""},
      {"no-dots-at-all", ""},
      {"one.dot", ""},
      {"a.!!!.c", ""},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(email_of_id_token(c.id_token), c.email) << c.id_token;
}

TEST(GoogleOAuth, TheConsentAddressAsksForOfflineAccessWithPkce) {
  Settings settings{.client_id = "id-1.apps.googleusercontent.com",
                    .client_secret = "never-in-the-address",
                    .accounts_url = "http://127.0.0.1:9",
                    .oauth_url = {},
                    .api_url = {}};
  const auto url =
      consent_url(settings, "http://127.0.0.1:47821/google/oauth/callback", "state-1", "challenge-1", true);
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:9/o/oauth2/v2/auth?client_id=id-1.apps.googleusercontent.com&"));
  // The & on both sides shows that the parameter is whole; it works because client_id comes first
  // and include_granted_scopes last.
  for (const char *part : {"&redirect_uri=http%3A%2F%2F127.0.0.1%3A47821%2Fgoogle%2Foauth%2Fcallback&",
                           "&response_type=code&", "&state=state-1&", "&code_challenge=challenge-1&",
                           "&code_challenge_method=S256&", "&access_type=offline&", "&prompt=consent&", "drive.file"}) {
    EXPECT_NE(url.find(part), std::string::npos) << part << " in " << url;
  }
  EXPECT_EQ(url.find("never-in-the-address"), std::string::npos);
  EXPECT_EQ(scopes(false).find("drive"), std::string::npos);
  EXPECT_TRUE(scopes(false).starts_with("openid email profile "));
}

} // namespace
} // namespace plumdial::connections::google
