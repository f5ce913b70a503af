// Refreshing a session through the real server and store: a retry after a
// lost answer keeps the user signed in, a reuse after that ends the session,
// a session past its lifetime is over, and spent tokens don't pile up.
#include <barrier>
#include <ostream>
#include <utility>
#include <thread>

#include <gtest/gtest.h>

#include "auth/crypto.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::auth {
namespace {

using plumdial::testing::AuthFixture;
using plumdial::testing::AuthFixtureOptions;

nlohmann::json body_of(const httplib::Result &result) { return nlohmann::json::parse(result->body); }

void expect_refused(const httplib::Result &result, int status, std::string_view code) {
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, status) << result->body;
  EXPECT_EQ(body_of(result).value("code", ""), code) << result->body;
}

// The answer to a refresh that must succeed.
nlohmann::json refreshed(const AuthFixture &auth, const std::string &token) {
  auto answer = auth.refresh(token);
  if (!answer || answer->status != 200) {
    ADD_FAILURE() << "refresh failed: " << (answer ? answer->body : "no answer");
    return nlohmann::json::object();
  }
  return body_of(answer);
}

std::string session_of(const nlohmann::json &session) {
  // Read without checking expiry: the token may be long expired by now.
  const auto claims = jwt::verify(session["access_token"].get<std::string>(), plumdial::testing::kTestJwtSecret, 0);
  return std::get<jwt::Claims>(claims).session_id;
}

std::string digest_of(const nlohmann::json &session) {
  return crypto::token_digest(session["refresh_token"].get<std::string>());
}

// The digests of the session's refresh tokens on file, oldest first.
std::vector<std::string> tokens_on_file(const AuthFixture &auth, const nlohmann::json &session) {
  const auto session_id = session_of(session);
  auto db = auth.database();
  auto select = db.prepare("SELECT token_digest FROM refresh_tokens WHERE session_id = ?1 ORDER BY id");
  select->bind(1, session_id);
  std::vector<std::string> digests;
  while (*select->step()) digests.push_back(select->text(0));
  return digests;
}

struct ReuseCase {
  std::string name;
  std::int64_t reuse_interval;
  int rotations;         // how many times the session was refreshed after the token was spent
  std::int64_t later;    // seconds between the token's last use and presenting it again
  bool session_survives; // else the session ends
};

void PrintTo(const ReuseCase &c, std::ostream *out) { *out << c.name; }

class SpentTokenPresentedAgain : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(SpentTokenPresentedAgain, WithinTheIntervalAnswersTheCurrentTokenOtherwiseEndsTheSession) {
  const auto &c = GetParam();
  AuthFixtureOptions options;
  options.refresh_reuse_seconds = c.reuse_interval;
  AuthFixture auth(options);
  const auto first = auth.sign_up("ann@example.com");
  const std::string spent = first["refresh_token"];
  // Refreshed a second apart: the first answer was lost, later ones kept.
  auto current = refreshed(auth, spent);
  for (int i = 1; i < c.rotations; ++i) {
    auth.advance(1);
    current = refreshed(auth, current["refresh_token"]);
  }
  auth.advance(c.later - (c.rotations - 1));

  auto again = auth.refresh(spent);
  if (c.session_survives) {
    ASSERT_EQ(again->status, 200) << again->body;
    const auto retried = body_of(again);
    EXPECT_EQ(retried["refresh_token"], current["refresh_token"]);
    EXPECT_EQ(retried["user"]["id"], first["user"]["id"]);
    EXPECT_EQ(auth.auth_get("/user", retried["access_token"])->status, 200);
    EXPECT_EQ(auth.auth_get("/user", current["access_token"])->status, 200);
    // The chain goes on from the current token as if nothing had happened.
    const auto next = refreshed(auth, retried["refresh_token"]);
    EXPECT_NE(next["refresh_token"], current["refresh_token"]);
  } else {
    expect_refused(again, 400, "refresh_token_already_used");
    expect_refused(auth.refresh(current["refresh_token"]), 400, "refresh_token_not_found");
    expect_refused(auth.auth_get("/user", current["access_token"]), 403, "session_not_found");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpentTokenPresentedAgain,
                         ::testing::Values(ReuseCase{"retried_at_once", 10, 1, 0, true},
                                           ReuseCase{"retried_within_the_interval", 10, 1, 9, true},
                                           ReuseCase{"retried_after_two_more_refreshes", 10, 3, 3, true},
                                           ReuseCase{"presented_when_the_interval_is_over", 10, 1, 10, false},
                                           ReuseCase{"presented_half_an_hour_later", 10, 1, 1800, false},
                                           ReuseCase{"presented_at_once_without_an_interval", 0, 1, 0, false},
                                           ReuseCase{"presented_within_a_longer_interval", 60, 2, 45, true}),
                         [](const auto &info) { return info.param.name; });

// Once a spent token is forgotten, its family still gives it away.
TEST(Refresh, ASpentTokenThatWasForgottenStillEndsTheSession) {
  AuthFixture auth;
  const auto first = auth.sign_up("ann@example.com");
  const std::string stolen = first["refresh_token"];
  auth.advance(60);
  auto second = refreshed(auth, stolen);
  auth.advance(60);
  auto third = refreshed(auth, second["refresh_token"]);
  // The token spent last stays for a retry; the one before is forgotten.
  ASSERT_EQ(tokens_on_file(auth, third), (std::vector<std::string>{digest_of(second), digest_of(third)}));

  expect_refused(auth.refresh(stolen), 400, "refresh_token_already_used");
  expect_refused(auth.refresh(third["refresh_token"]), 400, "refresh_token_not_found");
  expect_refused(auth.auth_get("/user", third["access_token"]), 403, "session_not_found");
}

// Two windows of the app, or a retry racing the original, refresh with one
// token at the same moment: every one of them stays signed in.
TEST(Refresh, RefreshesRacingWithOneTokenAllKeepTheSession) {
  AuthFixture auth;
  const auto first = auth.sign_up("ann@example.com");
  constexpr int kRacers = 6;
  std::barrier start(kRacers);
  std::vector<std::pair<int, std::string>> answers(kRacers);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.emplace_back([&, i] {
      start.arrive_and_wait();
      auto answer = auth.refresh(first["refresh_token"]);
      answers[i] = answer ? std::pair{answer->status, answer->body} : std::pair{0, std::string()};
    });
  }
  for (auto &racer : racers) racer.join();

  std::string token;
  for (const auto &[status, body] : answers) {
    ASSERT_EQ(status, 200) << body;
    const std::string answered = nlohmann::json::parse(body)["refresh_token"];
    if (token.empty()) token = answered;
    EXPECT_EQ(answered, token);
  }
  EXPECT_EQ(refreshed(auth, token)["user"]["id"], first["user"]["id"]);
}

struct LifetimeCase {
  std::string name;
  std::optional<std::int64_t> lifetime;
  std::int64_t age; // seconds since sign-in when the session is used
  bool expired;
};

void PrintTo(const LifetimeCase &c, std::ostream *out) { *out << c.name; }

class SessionOfAge : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(SessionOfAge, IsOverOncePastItsLifetime) {
  const auto &c = GetParam();
  AuthFixtureOptions options;
  options.session_lifetime_seconds = c.lifetime;
  AuthFixture auth(options);
  const auto first = auth.sign_up("ann@example.com");
  auth.advance(c.age);
  auto answer = auth.refresh(first["refresh_token"]);
  if (!c.expired) {
    ASSERT_EQ(answer->status, 200) << answer->body;
    const std::string access_token = body_of(answer)["access_token"];
    EXPECT_EQ(auth.auth_get("/user", access_token)->status, 200);
    EXPECT_EQ(auth.client()->Get("/api/whoami", {{"Authorization", "Bearer " + access_token}})->status, 200);
    return;
  }
  expect_refused(answer, 400, "session_expired");
  EXPECT_EQ(body_of(answer)["msg"], "Invalid Refresh Token: Session Expired");
  // Signing in again starts a session with a lifetime of its own.
  const auto fresh = auth.sign_in("ann@example.com");
  EXPECT_EQ(auth.auth_get("/user", fresh["access_token"])->status, 200);
  EXPECT_EQ(auth.refresh(fresh["refresh_token"])->status, 200);
}

constexpr std::int64_t kDay = 24 * 3600;

INSTANTIATE_TEST_SUITE_P(Cases, SessionOfAge,
                         ::testing::Values(LifetimeCase{"unlimited_by_default", std::nullopt, 400 * kDay, false},
                                           LifetimeCase{"a_minute_before_its_end", 7 * kDay, 7 * kDay - 60, false},
                                           LifetimeCase{"at_its_end", 7 * kDay, 7 * kDay, true},
                                           LifetimeCase{"two_days_after_its_end", 7 * kDay, 9 * kDay, true},
                                           LifetimeCase{"a_short_lifetime", 3600, 3600 + 1, true}),
                         [](const auto &info) { return info.param.name; });

// An access token that has not expired itself stops at the bearer check
// when its session ends, at the identity endpoints and the calendar's alike.
TEST(SessionLifetime, AccessTokensStopWorkingWhenTheSessionEnds) {
  AuthFixtureOptions options;
  options.session_lifetime_seconds = 1800;
  AuthFixture auth(options);
  const std::string token = auth.sign_up("ann@example.com")["access_token"];
  const auto whoami = [&] { return auth.client()->Get("/api/whoami", {{"Authorization", "Bearer " + token}}); };
  auth.advance(1799);
  EXPECT_EQ(auth.auth_get("/user", token)->status, 200);
  EXPECT_EQ(whoami()->status, 200);
  auth.advance(1);
  expect_refused(auth.auth_get("/user", token), 403, "session_not_found");
  EXPECT_EQ(whoami()->status, 401);
}

// A client that refreshes every hour keeps its current token on file and the
// one it last spent (for a retry), however long it runs.
TEST(Refresh, AnHourlyRefreshedSessionKeepsOnlyItsLastTwoTokens) {
  AuthFixture auth;
  auto previous = auth.sign_up("ann@example.com");
  auto current = previous;
  for (int hour = 0; hour < 24 * 7; ++hour) {
    auth.advance(3600);
    previous = std::exchange(current, refreshed(auth, current["refresh_token"]));
  }
  EXPECT_EQ(tokens_on_file(auth, current), (std::vector<std::string>{digest_of(previous), digest_of(current)}));
}

// Sessions that went quiet are cleaned up too: their spent tokens once the
// reuse interval is over, and the whole session some days after its end.
TEST(Refresh, TheSweepForgetsSpentTokensAndEndedSessions) {
  AuthFixtureOptions options;
  options.session_lifetime_seconds = 7 * kDay;
  AuthFixture auth(options);
  const auto quiet = auth.sign_up("ann@example.com");
  const auto refreshed_once = refreshed(auth, quiet["refresh_token"]);
  ASSERT_EQ(tokens_on_file(auth, refreshed_once),
            (std::vector<std::string>{digest_of(quiet), digest_of(refreshed_once)}));

  auth.advance(2 * 3600);
  auth.sign_up("bo@example.com"); // any sign-in once the hour is over sweeps
  EXPECT_EQ(tokens_on_file(auth, refreshed_once), std::vector<std::string>{digest_of(refreshed_once)});

  const auto session_on_file = [&] {
    auto db = auth.database();
    auto select = db.prepare("SELECT 1 FROM sessions WHERE id = ?1");
    select->bind(1, session_of(quiet));
    return *select->step();
  };
  // Expired, but kept a while to be answered as such.
  auth.advance(7 * kDay);
  auth.sign_in("bo@example.com");
  EXPECT_TRUE(session_on_file());
  auth.advance(kExpiredSessionKeptSeconds);
  auth.sign_in("bo@example.com");
  EXPECT_FALSE(session_on_file());
  EXPECT_TRUE(tokens_on_file(auth, refreshed_once).empty());
}

// A service starting on an old file sweeps it before the first request.
TEST(Refresh, AStartingServiceSweepsWhatItFinds) {
  AuthFixture auth;
  const auto first = auth.sign_up("ann@example.com");
  const auto second = refreshed(auth, first["refresh_token"]);
  ASSERT_EQ(tokens_on_file(auth, second), (std::vector<std::string>{digest_of(first), digest_of(second)}));
  auth.advance(60);

  PasswordHasher hasher(minimum_limits(), 1);
  AuthSettings settings;
  settings.jwt_secret = plumdial::testing::kTestJwtSecret;
  AuthService restarted(auth.store(), hasher, settings, [&auth] { return auth.now(); });
  EXPECT_EQ(tokens_on_file(auth, second), std::vector<std::string>{digest_of(second)});
}

} // namespace
} // namespace plumdial::auth
