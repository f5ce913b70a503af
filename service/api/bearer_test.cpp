// The bearer check in front of /api/ and the provider-token hand-over behind
// it, through the real server.
#include <gtest/gtest.h>

#include "api/bearer.hpp"
#include "api/google_connections.hpp"
#include "auth/crypto.hpp"
#include "auth/jwt.hpp"
#include "storage/sqlite.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::api {
namespace {

using plumdial::testing::AuthFixture;
using plumdial::testing::kTestJwtSecret;

// Gives an empty string when the reply has no error member, so a missing sentence shows up as a
// failed comparison. A body that isn't JSON throws.
std::string error_of(const httplib::Result &reply) { return nlohmann::json::parse(reply->body).value("error", ""); }

// An empty token leaves the Authorization header out altogether, which is how a test gets the
// answer for a request without a sign-in.
httplib::Result post_connection(const AuthFixture &auth, const std::string &token, const std::string &body) {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  return auth.client()->Post("/api/google/connections", headers, body, "application/json");
}

// Signs up one user and keeps both the session reply and its verified claims, so a test can send
// the real token or sign altered copies of the claims. GoogleTest builds the fixture anew for each
// test.
class Bearer : public ::testing::Test {
protected:
  Bearer() {
    session_ = auth_.sign_up("ann@example.com");
    // std::get throws unless verify returned claims, so a sign-up without a valid token stops the
    // test here.
    claims_ = std::get<auth::jwt::Claims>(auth::jwt::verify(token(), kTestJwtSecret, auth_.now()));
  }
  std::string token() const { return session_["access_token"]; }

  AuthFixture auth_;
  nlohmann::json session_;
  auth::jwt::Claims claims_;
};

// Each forged token differs from a good one in a chosen way, and the expected sentence shows which
// check refused it.
TEST_F(Bearer, RefusesEveryTokenThatIsNotALiveSession) {
  auto other_user = claims_;
  other_user.subject = "someone-else";
  auto long_lived = claims_;
  // Ten years ahead (315,360,000 seconds), so expiry can't be the reason these tokens are refused
  // and the signature check has to do it.
  long_lived.expires_at = auth_.now() + 10 * 365 * 86400;
  // The claims part of a token in plain base64url. The alg_none row puts it between an unsigned
  // header and a trailing dot, which leaves the signature part empty.
  const std::string payload = auth::crypto::base64url(nlohmann::json{
      {"sub", claims_.subject},
      {"session_id", claims_.session_id},
      {"exp", long_lived.expires_at}}.dump());

  struct Case {
    std::string name;
    std::string authorization; // the whole header; empty: none
    std::string_view sentence;
  };
  const Case cases[] = {
      {"missing", "", texts::kSignInNeeded},
      {"not_bearer", "Basic " + token(), texts::kSignInNeeded},
      {"garbage", "Bearer not-a-token", texts::kSessionInvalid},
      {"foreign_secret", "Bearer " + auth::jwt::sign(long_lived, "a secret that is not the service's own, 32+"),
       texts::kSessionInvalid},
      {"alg_none", "Bearer " + auth::crypto::base64url(R"({"alg":"none"})") + "." + payload + ".",
       texts::kSessionInvalid},
      // Signed correctly, but the session belongs to another user.
      {"session_of_another_user", "Bearer " + auth::jwt::sign(other_user, kTestJwtSecret), texts::kSessionEnded},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers;
    if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
    auto reply = auth_.client()->Get("/api/whoami", headers);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(error_of(reply), c.sentence);
    // Both challenges, the plain one and the one with invalid_token, start with these six letters.
    EXPECT_EQ(reply->get_header_value("WWW-Authenticate").substr(0, 6), "Bearer");
  }
  // Unknown /api/ paths don't answer without a token either.
  EXPECT_EQ(auth_.client()->Get("/api/nothing-here")->status, 401);
}

TEST_F(Bearer, ALiveSessionPassesAndSigningOutOrExpiryEndsIt) {
  auto me = auth_.client()->Get("/api/whoami", {{"Authorization", "Bearer " + token()}});
  ASSERT_EQ(me->status, 200);
  EXPECT_EQ(nlohmann::json::parse(me->body)["user"], claims_.subject);

  // Opened before the clock moves, because its refresh token has to carry the user past the hour
  // that ends the first access token.
  auto second = auth_.sign_in("ann@example.com");
  auth_.advance(3600);
  auto expired = auth_.client()->Get("/api/whoami", {{"Authorization", "Bearer " + token()}});
  EXPECT_EQ(expired->status, 401);
  EXPECT_EQ(error_of(expired), texts::kSessionExpired);

  // The refresh token still works after the access token's time is up, and the new access token is
  // valid from the moved clock.
  auto refreshed = auth_.auth_post("/token?grant_type=refresh_token", {{"refresh_token", second["refresh_token"]}});
  const std::string fresh = nlohmann::json::parse(refreshed->body)["access_token"];
  EXPECT_EQ(auth_.client()->Get("/api/whoami", {{"Authorization", "Bearer " + fresh}})->status, 200);
  ASSERT_EQ(auth_.auth_post("/logout?scope=local", nlohmann::json::object(), fresh)->status, 204);
  // This token passed just before the logout and the clock hasn't moved since, so the ended
  // session alone explains the refusal.
  auto revoked = auth_.client()->Get("/api/whoami", {{"Authorization", "Bearer " + fresh}});
  EXPECT_EQ(revoked->status, 401);
  EXPECT_EQ(error_of(revoked), texts::kSessionEnded);
}

TEST_F(Bearer, ProviderTokensAreStoredSealedForTheCaller) {
  auto reply = post_connection(auth_, token(), R"({"accessToken":"ya29.access-token","refreshToken":"1//refresh"})");
  ASSERT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(nlohmann::json::parse(reply->body), (nlohmann::json{{"ok", true}}));

  auto stored = auth_.store().provider_tokens(claims_.subject, "google");
  ASSERT_TRUE(stored && *stored);
  // Has to be the key the fixture's service seals with, or unsealing below wouldn't give back the
  // tokens that were posted.
  const std::string key(auth::crypto::kSealKeyBytes, 'k');
  EXPECT_EQ(auth::crypto::unseal(key, (*stored)->access_token), "ya29.access-token");
  EXPECT_EQ(auth::crypto::unseal(key, *(*stored)->refresh_token), "1//refresh");

  // Nowhere in the database file is a token in the clear.
  auto db = storage::sqlite::Database::open(auth_.data_dir() / storage::kDatabaseFileName,
                                            storage::sqlite::Database::Mode::ReadOnly);
  // Each pattern is a piece of a token posted above, ya29 from the access token and refresh from
  // 1//refresh, so a row kept in plain text would make the count 1.
  auto hits = db->query_text("SELECT count(*) FROM provider_tokens WHERE sealed_access_token LIKE '%ya29%'"
                             " OR sealed_refresh_token LIKE '%refresh%'");
  EXPECT_EQ(**hits, "0");
}

TEST_F(Bearer, BadHandOversAreRefusedAndStoreNothing) {
  struct Case {
    std::string body;
    std::string_view sentence;
  };
  // An absent or empty access token gets the missing sentence, while a wrong type, a space or
  // 5,000 letters gets the malformed one. In the last row the access token is good, so a bad
  // refresh token is enough to refuse the whole hand-over.
  const Case cases[] = {
      {R"({"accessToken":)", "We couldn’t read that request because it isn’t valid JSON."},
      {R"({})", texts::kAccessTokenMissing},
      {R"({"accessToken":""})", texts::kAccessTokenMissing},
      {R"({"refreshToken":"r"})", texts::kAccessTokenMissing},
      {R"({"accessToken":42})", texts::kTokenMalformed},
      {R"({"accessToken":"has space"})", texts::kTokenMalformed},
      {R"({"accessToken":")" + std::string(5000, 'a') + R"("})", texts::kTokenMalformed},
      {R"({"accessToken":"ok","refreshToken":["r"]})", texts::kTokenMalformed},
  };
  for (const auto &c : cases) {
    auto reply = post_connection(auth_, token(), c.body);
    EXPECT_EQ(reply->status, 400) << c.body;
    EXPECT_EQ(error_of(reply), c.sentence) << c.body;
  }
  EXPECT_EQ(post_connection(auth_, "", R"({"accessToken":"ya29.x"})")->status, 401);
  // The same user sent all the bodies above, so this one look at the store covers every refused
  // row.
  EXPECT_FALSE(*auth_.store().provider_tokens(claims_.subject, "google"));
}

// Without a Google client of its own the service can't start a Google
// connection: the window gets a sentence it shows, not a dead end.
TEST_F(Bearer, AGoogleConnectionSaysWhyItCantStart) {
  struct Case {
    std::string body;
    int status;
    std::string_view sentence;
  };
  // The flag may be left out, but a drive that isn't a boolean, or a body that isn't an object,
  // gets 400 even though no client is set up. The body is therefore judged before the setup.
  const Case cases[] = {
      {R"({"drive":false})", 503, texts::kGoogleNotSetUp},
      {R"({"drive":true})", 503, texts::kGoogleNotSetUp},
      {R"({})", 503, texts::kGoogleNotSetUp},
      {R"({"drive":"yes"})", 400, texts::kDriveNotAFlag},
      {R"([true])", 400, texts::kDriveNotAFlag},
  };
  for (const auto &c : cases) {
    auto reply = auth_.client()->Post("/api/google/desktop-connect", {{"Authorization", "Bearer " + token()}}, c.body,
                                      "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status) << c.body;
    EXPECT_EQ(error_of(reply), c.sentence) << c.body;
    EXPECT_FALSE(nlohmann::json::parse(reply->body).contains("url"));
  }
  // Without a token the guard answers first, so the caller sees 401 and not the 503 about the
  // setup.
  EXPECT_EQ(auth_.client()->Post("/api/google/desktop-connect", R"({"drive":false})", "application/json")->status, 401);
}

} // namespace
} // namespace plumdial::api
