// The browser sign-in: the service's page behind /authorize, its redirect
// with a one-time code, and the code exchange.
#include <regex>

#include <gtest/gtest.h>

#include "auth/pkce.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::auth {
namespace {

using plumdial::testing::AuthFixture;

constexpr std::string_view kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const std::string kCallback = "app.plumdial.desktop://auth/callback";

// The scopes, access_type and prompt parameters are ones the page doesn't read; they show that
// extra parameters do no harm.
std::string authorize_path(const std::string &redirect_to,
                           const std::string &challenge = pkce::s256_challenge(kVerifier)) {
  return "/auth/v1/authorize?provider=google&redirect_to=" + percent_encode(redirect_to) +
         "&scopes=openid%20email&code_challenge=" + challenge +
         "&code_challenge_method=s256&access_type=offline&prompt=consent";
}

// Answers an empty string when the page has no form token, which the tests for bad starts use as
// proof that no form was offered.
std::string form_token_of(const std::string &html) {
  std::smatch match;
  if (!std::regex_search(html, match, std::regex(R"re(name="form_token" value="([^"]+)")re"))) return "";
  return match[1];
}

// Only the values are encoded, so field names must be plain.
std::string form_body(std::vector<std::pair<std::string, std::string>> fields) {
  std::string body;
  for (auto &[name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + percent_encode(value);
  return body;
}

class Authorize : public ::testing::Test {
protected:
  // Opens the page and posts its form as the browser would; answers the reply.
  httplib::Result submit(std::vector<std::pair<std::string, std::string>> fields,
                         const std::string &path = authorize_path(kCallback), httplib::Headers headers = {}) {
    auto page = auth_.client()->Get(path.c_str());
    // If the page didn't open, its own reply is handed back, so a test sees the status of the GET,
    // not of a post that never happened.
    if (!page || page->status != 200) return page;
    fields.emplace_back("form_token", form_token_of(page->body));
    // Headers given by a test replace both defaults rather than adding to them, so a test that
    // passes only Sec-Fetch-Site sends no Origin.
    if (headers.empty()) headers = {{"Origin", auth_.origin()}, {"Sec-Fetch-Site", "same-origin"}};
    return auth_.client()->Post(path.c_str(), headers, form_body(fields), "application/x-www-form-urlencoded");
  }

  // The code in a redirect to the app's callback.
  static std::string code_of(const httplib::Result &reply) {
    const auto location = reply->get_header_value("Location");
    const auto prefix = kCallback + "?code=";
    // Empty for a missing redirect as well as one to another place, so a non-empty code also
    // proves where the browser was sent.
    return location.starts_with(prefix) ? location.substr(prefix.size()) : "";
  }

  httplib::Result exchange(const std::string &code, std::string_view verifier = kVerifier) {
    return auth_.auth_post("/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", verifier}});
  }

  static std::string code_field(const httplib::Result &reply) {
    return nlohmann::json::parse(reply->body).value("code", "");
  }

  AuthFixture auth_;
};

TEST_F(Authorize, PageServesAFormUnderItsOwnContentPolicy) {
  auto page = auth_.client()->Get(authorize_path(kCallback).c_str());
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const auto csp = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
  // Browsers may apply form-action to the redirect that follows a post as well, so the app's
  // scheme must be listed or the way back to the app could be blocked.
  EXPECT_NE(csp.find("form-action 'self' app.plumdial.desktop:"), std::string::npos);
  EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(page->body.find("<script"), std::string::npos);
  EXPECT_FALSE(form_token_of(page->body).empty());
}

TEST_F(Authorize, SignInRedirectsWithACodeThatIsExchangedOnce) {
  auth_.sign_up("ann@example.com");
  // The capital A differs from the address that signed up, so this also covers normalising.
  auto reply = submit({{"intent", "sign-in"}, {"email", "Ann@example.com"}, {"password", "plum-tree-42"}});
  ASSERT_EQ(reply->status, 303) << reply->body;
  const auto code = code_of(reply);
  ASSERT_FALSE(code.empty()) << reply->get_header_value("Location");

  // The wrong verifier is refused and leaves the code to its owner.
  auto wrong = exchange(code, std::string(43, 'x'));
  EXPECT_EQ(wrong->status, 403);
  EXPECT_EQ(code_field(wrong), "bad_code_verifier");

  // The same code still works after the failed try; only a successful exchange uses it up, as the
  // replay below shows.
  auto session = exchange(code);
  ASSERT_EQ(session->status, 200) << session->body;
  auto body = nlohmann::json::parse(session->body);
  EXPECT_EQ(body["user"]["email"], "ann@example.com");
  EXPECT_EQ(auth_.auth_get("/user", body["access_token"])->status, 200);

  auto replay = exchange(code);
  EXPECT_EQ(replay->status, 404);
  EXPECT_EQ(code_field(replay), "flow_state_not_found");
}

TEST_F(Authorize, CodeExpiresAfterFiveMinutes) {
  auth_.sign_up("ann@example.com");
  const auto code =
      code_of(submit({{"intent", "sign-in"}, {"email", "ann@example.com"}, {"password", "plum-tree-42"}}));
  ASSERT_FALSE(code.empty());
  // Exactly 300 seconds, not one more: a code is already expired at the limit itself. It answers
  // 422, unlike a used code, which answers 404.
  auth_.advance(5 * 60);
  auto late = exchange(code);
  EXPECT_EQ(late->status, 422);
  EXPECT_EQ(code_field(late), "flow_state_expired");
}

TEST_F(Authorize, CreatingAnAccountOnThePageSignsStraightIn) {
  // Relies on the fixture leaving email confirmation off; with it on, the reply would be the inbox
  // page with status 200 and no code.
  auto reply = submit(
      {{"intent", "sign-up"}, {"email", "bo@example.com"}, {"password", "plum-tree-42"}, {"confirm", "plum-tree-42"}});
  ASSERT_EQ(reply->status, 303) << reply->body;
  EXPECT_EQ(exchange(code_of(reply))->status, 200);

  auto mismatch = submit(
      {{"intent", "sign-up"}, {"email", "cy@example.com"}, {"password", "plum-tree-42"}, {"confirm", "plum-tree-43"}});
  EXPECT_EQ(mismatch->status, 400);
  EXPECT_NE(mismatch->body.find("Those passwords don’t match."), std::string::npos);
  // The star unwraps the store's result, and the optional inside must be empty: the mismatch was
  // caught before any account was made.
  EXPECT_FALSE(*auth_.store().user_by_email("cy@example.com"));
}

TEST_F(Authorize, AWrongPasswordShowsThePageAgainWithTheAddressEscaped) {
  auth_.sign_up("ann@example.com");
  auto reply =
      submit({{"intent", "sign-in"}, {"email", "\"><script>x</script>@example.com"}, {"password", "nope-nope-1"}});
  EXPECT_EQ(reply->status, 400);
  EXPECT_TRUE(reply->get_header_value("Location").empty());
  EXPECT_NE(reply->body.find("That email and password don’t match an account."), std::string::npos);
  EXPECT_EQ(reply->body.find("<script>x"), std::string::npos);
  // Checks that the address is still there in escaped form, so dropping it altogether wouldn't
  // pass.
  EXPECT_NE(reply->body.find("&quot;&gt;&lt;script&gt;x"), std::string::npos);
}

TEST_F(Authorize, BadStartsGetAPageAndNeverARedirect) {
  const std::string challenge = pkce::s256_challenge(kVerifier);
  // In order: another host, a path that climbs out of the callback, a challenge that is too short,
  // the plain method, a provider that isn't turned on, and no redirect address.
  const std::string bad_paths[] = {
      authorize_path("https://evil.example/auth/callback"),
      authorize_path("app.plumdial.desktop://auth/callback/../../evil"),
      authorize_path(kCallback, "short"),
      "/auth/v1/authorize?provider=google&redirect_to=" + percent_encode(kCallback) + "&code_challenge=" + challenge +
          "&code_challenge_method=plain",
      "/auth/v1/authorize?provider=github&redirect_to=" + percent_encode(kCallback) + "&code_challenge=" + challenge +
          "&code_challenge_method=s256",
      "/auth/v1/authorize?provider=google&code_challenge=" + challenge + "&code_challenge_method=s256",
  };
  for (const auto &path : bad_paths) {
    auto page = auth_.client()->Get(path.c_str());
    EXPECT_EQ(page->status, 400) << path;
    EXPECT_TRUE(page->get_header_value("Location").empty()) << path;
    // Without a token there is nothing to post, so a refused start can't be carried on through the
    // form.
    EXPECT_TRUE(form_token_of(page->body).empty()) << path;
  }
}

TEST_F(Authorize, PostsFromOtherSitesOrWithAForgedTokenAreRefused) {
  auth_.sign_up("ann@example.com");
  const std::vector<std::pair<std::string, std::string>> fields{
      {"intent", "sign-in"}, {"email", "ann@example.com"}, {"password", "plum-tree-42"}};
  // The server refuses unknown origins outright; a known but foreign one
  // (the app's own page) is refused by the form.
  auto cross_site = submit(fields, authorize_path(kCallback), {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(cross_site->status, 403);
  auto from_app = submit(fields, authorize_path(kCallback), {{"Origin", "app://localhost"}});
  EXPECT_EQ(from_app->status, 403);

  // Sent without Origin or Sec-Fetch-Site. The expected 400, where the origin check answers 403,
  // shows that such a post gets as far as the token and is stopped there.
  auto forged = auth_.client()->Post(authorize_path(kCallback).c_str(),
                                     form_body({{"intent", "sign-in"},
                                                {"email", "ann@example.com"},
                                                {"password", "plum-tree-42"},
                                                {"form_token", "e30.AAAA"}}),
                                     "application/x-www-form-urlencoded");
  EXPECT_EQ(forged->status, 400);
  EXPECT_TRUE(forged->get_header_value("Location").empty());
}

TEST_F(Authorize, ExchangeNeedsBothParts) {
  // The missing verifier is reported before the code is looked up, otherwise the unknown code "x"
  // would answer 404.
  auto missing = auth_.auth_post("/token?grant_type=pkce", {{"auth_code", "x"}});
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(code_field(missing), "validation_failed");
  // Shaped like a real id but never issued; it answers just as a used code does.
  auto unknown = exchange("00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(code_field(unknown), "flow_state_not_found");
}

} // namespace
} // namespace plumdial::auth
