#include "auth/pkce.hpp"

#include <gtest/gtest.h>

namespace plumdial::auth::pkce {
namespace {

// The worked example of RFC 7636, appendix B.
constexpr std::string_view kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr std::string_view kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

TEST(Pkce, S256MatchesTheRfcExample) {
  EXPECT_EQ(s256_challenge(kVerifier), kChallenge);
  EXPECT_TRUE(verifier_matches(kVerifier, kChallenge));
  EXPECT_TRUE(valid_challenge(kChallenge));
}

TEST(Pkce, RefusesVerifiersThatDontProduceTheChallenge) {
  struct Case {
    std::string verifier;
    std::string challenge;
  };
  const Case cases[] = {
      {std::string(kVerifier.substr(1)) + "A", std::string(kChallenge)},               // another verifier
      {std::string(kChallenge), std::string(kChallenge)},                              // "plain": the challenge itself
      {std::string(kVerifier.substr(0, 42)), s256_challenge(kVerifier.substr(0, 42))}, // too short
      {std::string(129, 'a'), s256_challenge(std::string(129, 'a'))},                  // too long
      {std::string(kVerifier) + " ", s256_challenge(std::string(kVerifier) + " ")},    // outside the alphabet
  };
  for (const auto &c : cases) EXPECT_FALSE(verifier_matches(c.verifier, c.challenge)) << c.verifier;
}

TEST(Pkce, OnlyS256IsSupported) {
  EXPECT_TRUE(supported_method("s256"));
  EXPECT_TRUE(supported_method("S256"));
  EXPECT_FALSE(supported_method("plain"));
  EXPECT_FALSE(supported_method(""));
  // Padding makes the challenge 44 characters long, and dropping the first leaves 42; only 43
  // passes.
  EXPECT_FALSE(valid_challenge(std::string(kChallenge) + "="));
  EXPECT_FALSE(valid_challenge(kChallenge.substr(1)));
}

} // namespace
} // namespace plumdial::auth::pkce
