/*
 * Checks signing and verification as a pair, then runs a table of refused tokens through one
 * parameterised test. Each row names the token, the time to check it at and the Failure expected,
 * so the table also pins down the order in which verify makes its checks. New kinds of refusal
 * need only a new row.
 */
#include "auth/jwt.hpp"

#include <gtest/gtest.h>

#include "auth/crypto.hpp"

namespace plumdial::auth::jwt {
namespace {

constexpr std::string_view kSecret = "an access token secret, 32 bytes or more";
constexpr std::int64_t kNow = 1'790'000'000;

Claims sample() { return Claims{"user-1", "session-1", "ann@example.com", "authenticated", "aal1", kNow, kNow + 3600}; }

// Re-signs a token after its header or payload was changed, as an attacker
// who knows some secret (or none) would.
std::string forge(std::string_view header_json, std::string_view payload_json, std::string_view key) {
  std::string input = crypto::base64url(header_json) + "." + crypto::base64url(payload_json);
  return input + "." + crypto::base64url(crypto::hmac_sha256(key, input));
}

TEST(Jwt, SignedTokenVerifiesAndCarriesItsClaims) {
  // The extra members include a clashing "sub", and the time is the last second before expiry: exp
  // is kNow + 3600, so kNow + 3599 still passes.
  auto token = sign(sample(), kSecret, {{"iss", "http://127.0.0.1:1/auth/v1"}, {"sub", "not this one"}});
  auto verified = verify(token, kSecret, kNow + 3599);
  ASSERT_TRUE(std::holds_alternative<Claims>(verified));
  const auto &claims = std::get<Claims>(verified);
  EXPECT_EQ(claims.subject, "user-1"); // the claims win over the extra members
  EXPECT_EQ(claims.session_id, "session-1");
  EXPECT_EQ(claims.email, "ann@example.com");
  EXPECT_EQ(claims.aal, "aal1");
  EXPECT_EQ(claims.expires_at, kNow + 3600);

  auto header = crypto::base64url_decode(token.substr(0, token.find('.')));
  EXPECT_EQ(nlohmann::json::parse(*header), (nlohmann::json{{"alg", "HS256"}, {"typ", "JWT"}}));
}

struct Refusal {
  std::string name;
  std::string token;
  std::int64_t now;
  Failure failure;
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, AreReportedByKind) {
  auto verified = verify(GetParam().token, kSecret, GetParam().now);
  ASSERT_TRUE(std::holds_alternative<Failure>(verified));
  EXPECT_EQ(std::get<Failure>(verified), GetParam().failure);
}

std::vector<Refusal> refusals() {
  const auto good = sign(sample(), kSecret);
  // Holds just the members verify requires, so the rows built on it can fail only for their header
  // or signature.
  const auto payload = nlohmann::json{{"sub", "user-1"}, {"session_id", "session-1"}, {"exp", kNow + 3600}}.dump();
  // The last dot, where the signature starts; everything before it is the signed text.
  const auto dot = good.rfind('.');
  std::string flipped = good;
  // Changes the third character of the signature rather than the last. A 32-byte MAC takes 43
  // base64url characters, or 258 bits, so the last one has two spare bits and changing it might
  // not alter the decoded bytes. Choosing between A and B makes sure the character really differs.
  flipped[dot + 3] = flipped[dot + 3] == 'A' ? 'B' : 'A';
  // The wrong-algorithm rows made with forge carry a correct HMAC under the real secret, so the
  // header alone must get them refused. The unsigned row keeps its final dot: it still has three
  // parts and gets as far as the algorithm check instead of failing as Malformed.
  return {
      {"expired_at_exp", good, kNow + 3600, Failure::Expired},
      {"signed_with_another_secret", sign(sample(), "another secret of at least thirty-two bytes"), kNow,
       Failure::BadSignature},
      {"signature_altered", flipped, kNow, Failure::BadSignature},
      {"payload_swapped_under_old_signature",
       good.substr(0, good.find('.') + 1) + crypto::base64url(payload) + good.substr(dot), kNow, Failure::BadSignature},
      {"alg_none_unsigned", crypto::base64url(R"({"alg":"none","typ":"JWT"})") + "." + crypto::base64url(payload) + ".",
       kNow, Failure::WrongAlgorithm},
      {"alg_hs512_with_the_right_key", forge(R"({"alg":"HS512"})", payload, kSecret), kNow, Failure::WrongAlgorithm},
      {"alg_lower_case", forge(R"({"alg":"hs256"})", payload, kSecret), kNow, Failure::WrongAlgorithm},
      {"two_parts", good.substr(0, dot), kNow, Failure::Malformed},
      {"four_parts", good + ".x", kNow, Failure::Malformed},
      {"header_not_json", crypto::base64url("nope") + good.substr(good.find('.')), kNow, Failure::Malformed},
      {"no_session_id", forge(R"({"alg":"HS256"})", R"({"sub":"u","exp":9999999999})", kSecret), kNow,
       Failure::Malformed},
      {"exp_as_text", forge(R"({"alg":"HS256"})", R"({"sub":"u","session_id":"s","exp":"9999999999"})", kSecret), kNow,
       Failure::Malformed},
      {"empty", "", kNow, Failure::Malformed},
  };
}

// The row's name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Tokens, Refusals, ::testing::ValuesIn(refusals()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace plumdial::auth::jwt
