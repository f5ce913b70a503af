#include "auth/redirects.hpp"

#include <gtest/gtest.h>

namespace plumdial::auth {
namespace {

struct Target {
  std::string url;
  bool allowed;
};

class RedirectAllowList : public ::testing::TestWithParam<Target> {};

TEST_P(RedirectAllowList, MatchesSchemeHostAndPathExactly) {
  const auto policy = RedirectPolicy::standard({"http://127.0.0.1:47821", "http://localhost:47821"});
  EXPECT_EQ(policy.allows(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RedirectAllowList,
    ::testing::Values(Target{"app.plumdial.desktop://auth/callback", true},
                      Target{"APP.Plumdial.Desktop://AUTH/callback", true}, // scheme and host ignore case
                      Target{"app.plumdial.desktop://auth/callback?flow=1", true},
                      Target{"http://127.0.0.1:47821/auth/callback", true},
                      Target{"http://127.0.0.1:47821/auth/callback?next=/auth/reset-password", true},
                      Target{"http://localhost:47821/auth/reset-password", true},
                      Target{"app.plumdial.desktop://auth/callback/", false},
                      Target{"app.plumdial.desktop://auth/google-connected", false},
                      Target{"app.plumdial.desktop://evil/callback", false},
                      Target{"app.plumdial.desktop.evil://auth/callback", false},
                      Target{"http://127.0.0.1:47822/auth/callback", false},
                      Target{"https://127.0.0.1:47821/auth/callback", false},
                      Target{"http://127.0.0.1:47821/auth/callback#token", false},
                      Target{"http://evil.example@127.0.0.1:47821/auth/callback", false},
                      Target{"http://127.0.0.1:47821@evil.example/auth/callback", false},
                      Target{"http://127.0.0.1:47821/auth/x/../callback", false},
                      Target{"http://127.0.0.1:47821/auth/%63allback", false},
                      Target{"http://127.0.0.1:47821\\@evil.example/auth/callback", false},
                      Target{"//127.0.0.1:47821/auth/callback", false}, Target{"/auth/callback", false},
                      Target{"http://127.0.0.1:47821/auth/callback?x=\n", false},
                      Target{"javascript://auth/callback", false}, Target{"", false}));

TEST(RedirectQuery, AppendsTheCodeAfterAnyExistingQuery) {
  EXPECT_EQ(with_query_parameter("app.plumdial.desktop://auth/callback", "code", "a b&c"),
            "app.plumdial.desktop://auth/callback?code=a%20b%26c");
  EXPECT_EQ(with_query_parameter("http://h:1/auth/callback?next=/x", "code", "42"),
            "http://h:1/auth/callback?next=/x&code=42");
}

} // namespace
} // namespace plumdial::auth
