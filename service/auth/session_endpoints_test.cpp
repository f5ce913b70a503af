// Sign-up, password sign-in, refresh, user and sign-out through the real
// server, in the shapes the Supabase Auth client library reads.
#include <gtest/gtest.h>

#include "auth/crypto.hpp"
#include "auth/jwt.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::auth {
namespace {

using plumdial::testing::AuthFixture;
using plumdial::testing::kTestJwtSecret;
using plumdial::testing::kTestPublishableKey;

// Needs a result that holds a response, so check that first; a body that isn't JSON makes parse
// throw, which fails the test.
nlohmann::json body_of(const httplib::Result &result) { return nlohmann::json::parse(result->body); }

// An error answer: status, code in both members, a message, the version header.
void expect_auth_error(const httplib::Result &result, int status, std::string_view code) {
  // Must come before the first use of the result. It leaves this helper, not the calling test,
  // which goes on with its next step.
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, status) << result->body;
  auto body = body_of(result);
  // value() falls back to its default when a member is missing, so an answer without a code shows
  // up as a mismatch instead of an exception.
  EXPECT_EQ(body.value("code", ""), code) << result->body;
  EXPECT_EQ(body.value("error_code", ""), code);
  EXPECT_FALSE(body.value("msg", "").empty());
  EXPECT_EQ(result->get_header_value("X-Supabase-Api-Version"), "2024-01-01");
}

TEST(SessionEndpoints, SignUpAnswersASessionWithARealAccessToken) {
  AuthFixture auth;
  // The address is typed with spaces and capitals to show that it's trimmed and lower-cased. The
  // null members must count as absent: a null code_challenge still gets a session rather than an
  // error.
  auto answer = auth.auth_post("/signup", {{"email", "  Ann@Example.com "},
                                           {"password", "plum-tree-42"},
                                           {"data", {{"full_name", "Ann Lee"}}},
                                           {"gotrue_meta_security", {{"captcha_token", nullptr}}},
                                           {"code_challenge", nullptr},
                                           {"code_challenge_method", nullptr}});
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  EXPECT_EQ(answer->get_header_value("X-Supabase-Api-Version"), "2024-01-01");
  auto session = body_of(answer);
  EXPECT_EQ(session["token_type"], "bearer");
  EXPECT_EQ(session["expires_in"], 3600);
  // An exact match works because the fixture's clock stands still between the request and this
  // check.
  EXPECT_EQ(session["expires_at"], auth.now() + 3600);
  EXPECT_FALSE(session["refresh_token"].get<std::string>().empty());

  const auto &user = session["user"];
  EXPECT_EQ(user["email"], "ann@example.com");
  EXPECT_EQ(user["aud"], "authenticated");
  EXPECT_EQ(user["role"], "authenticated");
  // A time here rather than null means the account was confirmed at sign-up, with no link to
  // follow.
  EXPECT_TRUE(user["email_confirmed_at"].is_string());
  EXPECT_EQ(user["app_metadata"], (nlohmann::json{{"provider", "email"}, {"providers", {"email"}}}));
  EXPECT_EQ(user["user_metadata"], (nlohmann::json{{"full_name", "Ann Lee"}}));
  EXPECT_TRUE(user["created_at"].is_string());

  // Verifying with the fixture's own secret shows that the server signed the token with it. The
  // check for Claims comes first because std::get throws when verify answered a failure.
  auto claims = jwt::verify(session["access_token"].get<std::string>(), kTestJwtSecret, auth.now());
  ASSERT_TRUE(std::holds_alternative<jwt::Claims>(claims));
  EXPECT_EQ(std::get<jwt::Claims>(claims).subject, user["id"]);
  EXPECT_EQ(std::get<jwt::Claims>(claims).email, "ann@example.com");
  EXPECT_EQ(std::get<jwt::Claims>(claims).aal, "aal1");
  EXPECT_EQ(std::get<jwt::Claims>(claims).expires_at, auth.now() + 3600);

  // The same token goes back to the server, so the session must also be in the store, which verify
  // alone can't tell.
  auto me = auth.auth_get("/user", session["access_token"]);
  ASSERT_EQ(me->status, 200);
  EXPECT_EQ(body_of(me)["id"], user["id"]);
}

// One refused request with its expected answer. The name becomes part of the test's name, so it
// must be unique and hold just letters, digits and underscores; the path follows /auth/v1 and may
// carry a query.
struct BadRequest {
  std::string name;
  std::string path;
  std::string body; // sent as it is
  int status;
  std::string code;
};

class BadRequests : public ::testing::TestWithParam<BadRequest> {};

// Every case gets a fresh server with ann signed up, which the taken-address and sign-in cases
// depend on. No case may create bo, so a new row must use one of these two addresses for the
// closing checks to mean anything.
TEST_P(BadRequests, AreRefusedAndChangeNothing) {
  AuthFixture auth;
  auth.sign_up("ann@example.com");
  const auto &c = GetParam();
  // Posted through the plain client because the body has to reach the server as raw text, even
  // when it isn't valid JSON.
  auto answer = auth.client()->Post(("/auth/v1" + c.path).c_str(), {{"apikey", std::string(kTestPublishableKey)}},
                                    c.body, "application/json");
  expect_auth_error(answer, c.status, c.code);
  // Still exactly one account, which still signs in with its password.
  EXPECT_NO_THROW(auth.sign_in("ann@example.com"));
  // The star unwraps the store's result; what is left is the optional user, which must be empty.
  EXPECT_FALSE(*auth.store().user_by_email("bo@example.com"));
}

// 400 letters plus the 12 characters of the domain part make 412.
const std::string kLongEmail = std::string(400, 'a') + "@example.com";

// Bodies of the wrong shape and failed sign-ins expect 400; a sign-up that can be read but has a
// weak password or a taken address expects 422. The wrong password and the unknown address must
// answer alike, or a caller could find out which addresses have accounts. The taken address is
// sent as ANN to show that letter case doesn't make a new one.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BadRequests,
    ::testing::Values(
        BadRequest{"malformed_json", "/signup", R"({"email": "bo@example.com",)", 400, "bad_json"},
        BadRequest{"body_not_an_object", "/signup", R"(["bo@example.com"])", 400, "bad_json"},
        BadRequest{"missing_password", "/signup", R"({"email":"bo@example.com"})", 400, "validation_failed"},
        BadRequest{"email_not_a_string", "/signup", R"({"email":42,"password":"plum-tree-42"})", 400,
                   "validation_failed"},
        BadRequest{"email_malformed", "/signup", R"({"email":"bo@","password":"plum-tree-42"})", 400,
                   "email_address_invalid"},
        BadRequest{"email_absurdly_long", "/signup", R"({"email":")" + kLongEmail + R"(","password":"plum-tree-42"})",
                   400, "validation_failed"},
        BadRequest{"password_absurdly_long", "/signup",
                   R"({"email":"bo@example.com","password":")" + std::string(3000, 'x') + R"("})", 400,
                   "validation_failed"},
        BadRequest{"password_too_short", "/signup", R"({"email":"bo@example.com","password":"pl-42"})", 422,
                   "weak_password"},
        BadRequest{"password_too_simple", "/signup", R"({"email":"bo@example.com","password":"password1"})", 422,
                   "weak_password"},
        BadRequest{"address_taken", "/signup", R"({"email":"ANN@example.com","password":"other-pass-42"})", 422,
                   "user_already_exists"},
        BadRequest{"metadata_not_an_object", "/signup",
                   R"({"email":"bo@example.com","password":"plum-tree-42","data":"x"})", 400, "validation_failed"},
        BadRequest{"wrong_password", "/token?grant_type=password",
                   R"({"email":"ann@example.com","password":"plum-tree-43"})", 400, "invalid_credentials"},
        BadRequest{"unknown_address", "/token?grant_type=password",
                   R"({"email":"bo@example.com","password":"plum-tree-42"})", 400, "invalid_credentials"},
        BadRequest{"sign_in_password_absurdly_long", "/token?grant_type=password",
                   R"({"email":"ann@example.com","password":")" + std::string(3000, 'x') + R"("})", 400,
                   "validation_failed"},
        BadRequest{"unknown_grant", "/token?grant_type=client_credentials", R"({})", 400, "validation_failed"},
        BadRequest{"refresh_token_unknown", "/token?grant_type=refresh_token", R"({"refresh_token":"nope"})", 400,
                   "refresh_token_not_found"},
        BadRequest{"refresh_token_not_a_string", "/token?grant_type=refresh_token", R"({"refresh_token":7})", 400,
                   "validation_failed"}),
    [](const auto &info) { return info.param.name; });

TEST(SessionEndpoints, WeakPasswordAnswerNamesItsReasons) {
  AuthFixture auth;
  auto answer = auth.auth_post("/signup", {{"email", "bo@example.com"}, {"password", "short"}});
  expect_auth_error(answer, 422, "weak_password");
  // Compares the whole list, so a second reason for this five-letter password would fail the test
  // as well.
  EXPECT_EQ(body_of(answer)["weak_password"]["reasons"], nlohmann::json::array({"length"}));
}

TEST(SessionEndpoints, RequestsWithoutThePublishableKeyAreRefused) {
  AuthFixture auth;
  // The other tests sign up with this same password, so a refusal here comes from the key and not
  // from the body.
  const nlohmann::json body{{"email", "bo@example.com"}, {"password", "plum-tree-42"}};
  auto none = auth.client()->Post("/auth/v1/signup", body.dump(), "application/json");
  expect_auth_error(none, 401, "no_api_key");
  auto wrong = auth.client()->Post("/auth/v1/signup", {{"apikey", "sb_publishable_someoneelsesprojectkey00000000"}},
                                   body.dump(), "application/json");
  expect_auth_error(wrong, 401, "invalid_api_key");
  // Neither attempt may leave an account behind.
  EXPECT_FALSE(*auth.store().user_by_email("bo@example.com"));
}

TEST(SessionEndpoints, RefreshRotatesAndAReusedTokenEndsTheSession) {
  AuthFixture auth;
  auto first = auth.sign_up("ann@example.com");
  // A second session of the same user, untouched until the end, shows that reuse ends one session
  // and not all of them.
  auto other = auth.sign_in("ann@example.com");

  auto refreshed = auth.auth_post("/token?grant_type=refresh_token", {{"refresh_token", first["refresh_token"]}});
  ASSERT_EQ(refreshed->status, 200) << refreshed->body;
  auto second = body_of(refreshed);
  // The new token must differ, or presenting the first one again would not count as reuse.
  EXPECT_NE(second["refresh_token"], first["refresh_token"]);
  EXPECT_EQ(second["user"]["id"], first["user"]["id"]);
  EXPECT_EQ(auth.auth_get("/user", second["access_token"])->status, 200);

  // The spent token again, once a retry can no longer explain it: the
  // session ends, with every token descended from it.
  auth.advance(kDefaultRefreshReuseSeconds);
  // The clock has moved by exactly the reuse interval, so its end is exclusive: a token spent at
  // 1000 still gets its successor at 1009 but is refused at 1010.
  expect_auth_error(auth.auth_post("/token?grant_type=refresh_token", {{"refresh_token", first["refresh_token"]}}), 400,
                    "refresh_token_already_used");
  // This token was never spent. It's unknown now because the reuse just above took the whole
  // session with it, so the order of these two calls matters.
  expect_auth_error(auth.auth_post("/token?grant_type=refresh_token", {{"refresh_token", second["refresh_token"]}}),
                    400, "refresh_token_not_found");
  // The access token has 3590 of its 3600 seconds left, so the refusal comes from the session
  // lookup and not from expiry.
  expect_auth_error(auth.auth_get("/user", second["access_token"]), 403, "session_not_found");
  // The user's other session lives on.
  EXPECT_EQ(auth.auth_get("/user", other["access_token"])->status, 200);
}

TEST(SessionEndpoints, AccessTokensAreCheckedForSignatureAndExpiry) {
  AuthFixture auth;
  auto session = auth.sign_up("ann@example.com");
  const std::string token = session["access_token"];
  // Takes the claims of a real token, so the forged one below names a live session and an expiry
  // still ahead, and fails on its signature.
  const auto claims = std::get<jwt::Claims>(jwt::verify(token, kTestJwtSecret, auth.now()));

  expect_auth_error(auth.auth_get("/user", ""), 401, "no_authorization");
  expect_auth_error(auth.auth_get("/user", jwt::sign(claims, "somebody else's secret, 32 bytes or more")), 403,
                    "bad_jwt");
  // Exactly the token's lifetime: a token is expired once the clock reaches expires_at, not one
  // second later.
  auth.advance(3600);
  // An expired token gets the same code as a forged one, so clients can't tell the two apart by
  // it.
  expect_auth_error(auth.auth_get("/user", token), 403, "bad_jwt");
}

TEST(SessionEndpoints, UpdateUserMergesMetadataAndChangesThePassword) {
  AuthFixture auth;
  auto session = auth.sign_up("ann@example.com");
  // A second session, there to be ended by the password change.
  auto elsewhere = auth.sign_in("ann@example.com");
  const std::string token = session["access_token"];
  // Stores two members first, so that the merge further down has one to replace and one to remove.
  ASSERT_EQ(auth.client()
                ->Put("/auth/v1/user",
                      {{"apikey", std::string(kTestPublishableKey)}, {"Authorization", "Bearer " + token}},
                      R"({"data":{"full_name":"Ann Lee","theme":"plum"}})", "application/json")
                ->status,
            200);
  const auto put = [&](const std::string &body) {
    return auth.client()->Put("/auth/v1/user",
                              {{"apikey", std::string(kTestPublishableKey)}, {"Authorization", "Bearer " + token}},
                              body, "application/json");
  };
  // The token alone can't change the password: the current one is asked for.
  expect_auth_error(put(R"({"password":"new-plum-tree-7"})"), 400, "current_password_required");
  expect_auth_error(put(R"({"password":"new-plum-tree-7","current_password":"guess-1234"})"), 400,
                    "current_password_mismatch");
  // Metadata and password change in one request. A null removes its member and a value replaces
  // it, so full_name and theme become full_name alone.
  auto updated = put(R"({"data":{"theme":null,"full_name":"Ann"},"password":"new-plum-tree-7",)"
                     R"("current_password":"plum-tree-42"})");
  ASSERT_EQ(updated->status, 200) << updated->body;
  EXPECT_EQ(body_of(updated)["user_metadata"], (nlohmann::json{{"full_name", "Ann"}}));
  // Reading the user again with the same token shows two things: the merge was stored, and the
  // session that changed the password is still alive.
  EXPECT_EQ(body_of(auth.auth_get("/user", token))["user_metadata"], (nlohmann::json{{"full_name", "Ann"}}));

  // The new password works, the old one doesn't, and only this session survives.
  EXPECT_NO_THROW(auth.sign_in("ann@example.com", "new-plum-tree-7"));
  // Without this, a change that merely added a second valid password would pass.
  expect_auth_error(
      auth.auth_post("/token?grant_type=password", {{"email", "ann@example.com"}, {"password", "plum-tree-42"}}), 400,
      "invalid_credentials");
  // The other session's token hasn't expired, so this refusal shows that its session was ended.
  expect_auth_error(auth.auth_get("/user", elsewhere["access_token"]), 403, "session_not_found");

  // The current password is right this time, so the 422 is about the new one.
  expect_auth_error(put(R"({"password":"short","current_password":"new-plum-tree-7"})"), 422, "weak_password");
}

TEST(SessionEndpoints, GuessingTheCurrentPasswordIsLimitedLikeSignIn) {
  AuthFixture auth;
  auto session = auth.sign_up("ann@example.com");
  const std::string token = session["access_token"];
  int refused = 0;
  std::string last;
  // Stops at the first 429. The bound of 40 ends the loop if no limit applies; refused then stays
  // 0 and the check below prints the last answer.
  for (int i = 0; i < 40 && refused == 0; ++i) {
    // Each guess differs and is wrong, so the password never changes along the way.
    auto guess = auth.client()->Put(
        "/auth/v1/user", {{"apikey", std::string(kTestPublishableKey)}, {"Authorization", "Bearer " + token}},
        R"({"password":"new-plum-tree-7","current_password":"guess-)" + std::to_string(i) + R"("})",
        "application/json");
    ASSERT_TRUE(guess);
    last = guess->body;
    if (guess->status == 429) ++refused;
  }
  EXPECT_EQ(refused, 1) << last;
  // The limit stops the guessing, not the session: the same token still reads its user.
  EXPECT_EQ(body_of(auth.auth_get("/user", token))["email"], "ann@example.com");
}

// Metadata rides in every access token, and a token too large for a request
// header would lock the account out for good.
TEST(SessionEndpoints, MetadataStaysSmallEnoughForTokensToFitAHeader) {
  AuthFixture auth;
  auto session = auth.sign_up("ann@example.com");
  const std::string token = session["access_token"];
  const auto put = [&](const nlohmann::json &body) {
    return auth.client()->Put("/auth/v1/user",
                              {{"apikey", std::string(kTestPublishableKey)}, {"Authorization", "Bearer " + token}},
                              body.dump(), "application/json");
  };
  // The braces, name and quotes add 12 bytes to the text, so 3012 bytes are refused and 1512
  // accepted; the limit lies somewhere between.
  expect_auth_error(put({{"data", {{"notes", std::string(3000, 'x')}}}}), 400, "validation_failed");
  ASSERT_EQ(put({{"data", {{"notes", std::string(1500, 'x')}}}})->status, 200);

  // An account that stored more before the limit still signs in and is
  // served: its tokens leave the metadata out, its user object keeps it.
  const std::string id = session["user"]["id"];
  const nlohmann::json big{{"notes", std::string(6000, 'x')}};
  // Writes straight to the store, past the endpoint's limit, which is how an oversized account can
  // exist in this test.
  ASSERT_TRUE(auth.store().update_user_metadata(id, big.dump(), auth.now()));
  auto again = auth.sign_in("ann@example.com");
  const std::string fresh = again["access_token"];
  // In base64 the 6012 bytes of metadata alone would take about 8016 characters, so a token under
  // 4096 can't contain them. This is token_metadata falling back to an empty object.
  EXPECT_LT(fresh.size(), 4096u);
  auto me = auth.auth_get("/user", fresh);
  ASSERT_EQ(me->status, 200) << me->body;
  // The user object comes from metadata_of, which has no size limit, so all of it is still there.
  EXPECT_EQ(body_of(me)["user_metadata"], big);
}

TEST(SessionEndpoints, SignOutScopes) {
  AuthFixture auth;
  auth.sign_up("ann@example.com");
  auto a = auth.sign_in("ann@example.com");
  auto b = auth.sign_in("ann@example.com");
  auto c = auth.sign_in("ann@example.com");
  // Asks the server rather than decoding the token, because a signed-out session's access token
  // still has a good signature.
  auto live = [&](const nlohmann::json &session) {
    return auth.auth_get("/user", session["access_token"])->status == 200;
  };

  // Ends every session of the user but the caller's, which is why a has to survive while b and c
  // don't.
  auto others = auth.auth_post("/logout?scope=others", nlohmann::json::object(), a["access_token"]);
  ASSERT_EQ(others->status, 204);
  EXPECT_TRUE(live(a));
  EXPECT_FALSE(live(b));
  EXPECT_FALSE(live(c));

  // A scope the server doesn't know must be refused without ending anything, so a is checked again
  // right after.
  expect_auth_error(auth.auth_post("/logout?scope=everyone", nlohmann::json::object(), a["access_token"]), 400,
                    "validation_failed");
  EXPECT_TRUE(live(a));
  ASSERT_EQ(auth.auth_post("/logout?scope=local", nlohmann::json::object(), a["access_token"])->status, 204);
  EXPECT_FALSE(live(a));
  // Signing out takes the refresh token too; otherwise the client could simply fetch a new access
  // token.
  expect_auth_error(auth.auth_post("/token?grant_type=refresh_token", {{"refresh_token", a["refresh_token"]}}), 400,
                    "refresh_token_not_found");

  // Session a is gone by now, so the default scope needs two new ones: one to make the call and
  // one to be ended by it.
  auto d = auth.sign_in("ann@example.com");
  auto e = auth.sign_in("ann@example.com");
  // Sent without a scope and with an empty body. Both sessions must end, the caller's own
  // included.
  ASSERT_EQ(auth.client()
                ->Post("/auth/v1/logout",
                       {{"apikey", std::string(kTestPublishableKey)},
                        {"Authorization", "Bearer " + d["access_token"].get<std::string>()}},
                       "", "application/json")
                ->status,
            204); // global, the default
  EXPECT_FALSE(live(d));
  EXPECT_FALSE(live(e));
}

TEST(SessionEndpoints, SignInLimitsCountPerAddressTyped) {
  plumdial::testing::AuthFixtureOptions options;
  // Three tries per address in 300 seconds, few enough for the loop below to use up.
  options.rate_limits.sign_in_per_email = {"sign-in:email", 3, 300};
  AuthFixture auth(options);
  auth.sign_up("ann@example.com");
  auth.sign_up("bo@example.com");
  // All three guesses must still get 400, so signing up may not draw on this budget; if it did,
  // the last guess would already answer 429.
  for (int i = 0; i < 3; ++i) {
    expect_auth_error(auth.auth_post("/token?grant_type=password",
                                     {{"email", "ann@example.com"}, {"password", "guess-" + std::to_string(i)}}),
                      400, "invalid_credentials");
  }
  // Over the limit even with the right password, and in any letter case.
  expect_auth_error(
      auth.auth_post("/token?grant_type=password", {{"email", "ANN@example.com"}, {"password", "plum-tree-42"}}), 429,
      "over_request_rate_limit");
  // The limit counts by address: bo signs in from the same client while ann is still shut out.
  EXPECT_NO_THROW(auth.sign_in("bo@example.com"));
  auth.advance(300); // the next window
  // The refused try doesn't prolong the wait: once the window has passed, the right password works
  // at once.
  EXPECT_NO_THROW(auth.sign_in("ann@example.com"));
}

TEST(RateLimits, EveryLoopbackAddressSharesOneBudget) {
  AuthFixture auth;
  auto &limiter = auth.service().limiter();
  // Calls the limiter directly, with a budget of 3 and a clock that isn't moved, so every try
  // falls in the same window.
  const RateRule rule{"test_per_client", 3, 600};
  // One try from each of three addresses uses up the budget of 3 if they count as one client;
  // counted apart, each would have 2 left.
  for (const char *address : {"127.0.0.1", "127.0.0.2", "127.0.0.255"}) {
    EXPECT_TRUE(*limiter.admit(rule, address, auth.now())) << address;
  }
  // A fourth try from yet another loopback address is over the same limit.
  EXPECT_FALSE(*limiter.admit(rule, "127.1.2.3", auth.now()));
  // The IPv6 loopback address counts with the IPv4 ones, so switching protocol gives no new
  // budget.
  EXPECT_FALSE(*limiter.admit(rule, "::1", auth.now()));
  // Other machines keep budgets of their own.
  EXPECT_TRUE(*limiter.admit(rule, "192.0.2.7", auth.now()));
}

} // namespace
} // namespace plumdial::auth
