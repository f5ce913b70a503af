/*
 * These tests pin down body decoding, the form token's round trip and the origin rule through the
 * public functions alone. The clock is passed in as a plain number, so expiry is tested without
 * waiting.
 */
#include "auth/forms.hpp"

#include <gtest/gtest.h>

#include "auth/crypto.hpp"

namespace plumdial::auth::forms {
namespace {

constexpr std::string_view kSecret = "a form secret of more than thirty-two bytes";

TEST(Urlencoded, DecodesPlusAndPercentAndKeepsTheFirstOfADuplicate) {
  // %2B must come out as a literal plus, while a bare + turns into a space. The doubled && leaves
  // an empty pair, which must not fail the parse.
  auto fields = parse_urlencoded("email=ann%40example.com&password=a+b%2Bc&&empty=&email=other");
  ASSERT_TRUE(fields);
  EXPECT_EQ((*fields)["email"], "ann@example.com");
  EXPECT_EQ((*fields)["password"], "a b+c");
  EXPECT_EQ((*fields)["empty"], "");
  // A cut-off escape or one with non-hex digits fails the whole body, not just its field.
  EXPECT_FALSE(parse_urlencoded("a=%4"));
  EXPECT_FALSE(parse_urlencoded("a=%zz"));
}

TEST(FormToken, OpensOnlyUnalteredAndUnexpired) {
  const auto token = sign_token({{"redirect_to", "app.plumdial.desktop://auth/callback"}}, kSecret, 1000);
  auto opened = open_token(token, kSecret, 999);
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["redirect_to"], "app.plumdial.desktop://auth/callback");

  // The expiry second itself is already too late: 999 opens, 1000 doesn't.
  EXPECT_FALSE(open_token(token, kSecret, 1000)); // expired
  EXPECT_FALSE(open_token(token, "another secret of more than thirty-two bytes", 999));
  // The same fields pointing elsewhere, under the old signature.
  const auto altered =
      crypto::base64url(R"({"exp":1000,"redirect_to":"https://evil.example/"})") + token.substr(token.find('.'));
  EXPECT_FALSE(open_token(altered, kSecret, 999));
  EXPECT_FALSE(open_token("", kSecret, 999));
}

TEST(SameOriginPost, RefusesOtherSitesAndAcceptsOwnPagesAndPrograms) {
  const std::vector<std::string> own{"http://127.0.0.1:47821"};
  auto post = [&](std::vector<std::pair<std::string, std::string>> headers) {
    http::Request request;
    request.method = http::Method::Post;
    for (auto &[name, value] : headers) request.headers.add(name, value);
    return same_origin_post(request, own);
  };
  EXPECT_TRUE(post({{"Origin", "http://127.0.0.1:47821"}, {"Sec-Fetch-Site", "same-origin"}}));
  EXPECT_TRUE(post({}));
  EXPECT_FALSE(post({{"Origin", "https://evil.example"}}));
  // Browsers send the text null for an opaque origin, so it must not pass as a missing header.
  EXPECT_FALSE(post({{"Origin", "null"}}));
  EXPECT_FALSE(post({{"Origin", "app://localhost"}}));
  EXPECT_FALSE(post({{"Sec-Fetch-Site", "cross-site"}}));
}

} // namespace
} // namespace plumdial::auth::forms
