// Which sign-ins the identity service offers: the app draws its provider
// buttons from this answer, and the browser page behind /authorize must not
// serve a provider the answer leaves out.
#include <gtest/gtest.h>

#include "auth/pkce.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::auth {
namespace {

using plumdial::testing::AuthFixture;
using plumdial::testing::AuthFixtureOptions;

// One deployment: the provider list given to the fixture, and by hand the answer expected for each
// provider. Spelling the flags out keeps the test from repeating the lookup it checks.
struct Offered {
  std::vector<std::string> providers;
  bool google;
  bool apple;
};

class SignInSettings : public ::testing::TestWithParam<Offered> {};

TEST_P(SignInSettings, NameExactlyTheProvidersTheDeploymentHasAndServeOnlyThose) {
  const auto &offered = GetParam();
  AuthFixtureOptions options;
  options.sign_in_providers = offered.providers;
  AuthFixture auth(options);
  auto reply = auth.auth_get("/settings", "");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  const auto external = nlohmann::json::parse(reply->body).at("external");
  EXPECT_EQ(external.at("email"), true);
  EXPECT_EQ(external.at("google"), offered.google);
  EXPECT_EQ(external.at("apple"), offered.apple);

  const std::string challenge = pkce::s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  // Everything in the query but the provider is the same on both rounds, so a 400 can only come
  // from the provider being off. With the list {"google"}, google must answer 200 and apple 400,
  // matching what /settings just said.
  for (const auto &[provider, on] : {std::pair{"google", offered.google}, std::pair{"apple", offered.apple}}) {
    const std::string path = std::string("/auth/v1/authorize?provider=") + provider +
                             "&redirect_to=app.plumdial.desktop%3A%2F%2Fauth%2Fcallback&code_challenge=" + challenge +
                             "&code_challenge_method=s256";
    auto page = auth.client()->Get(path.c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, on ? 200 : 400) << provider;
  }
}

// Covers none, one and both; the last list puts apple first, so the answer can't depend on the
// order of the list.
INSTANTIATE_TEST_SUITE_P(Deployments, SignInSettings,
                         ::testing::Values(Offered{{}, false, false}, Offered{{"google"}, true, false},
                                           Offered{{"apple", "google"}, true, true}));

// The bare client sends no key, unlike the /authorize requests above, which must work without one
// because a browser opens that page directly.
TEST(SignInSettingsKey, NeedsThePublishableKey) {
  AuthFixture auth;
  auto reply = auth.client()->Get("/auth/v1/settings");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);
}

} // namespace
} // namespace plumdial::auth
