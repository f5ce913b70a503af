// Everything that goes through the outbox: password recovery with the reset
// page, and sign-up when the address must be confirmed first.
#include <regex>

#include <gtest/gtest.h>

#include "auth/pkce.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::auth {
namespace {

using plumdial::testing::AuthFixture;
using plumdial::testing::AuthFixtureOptions;
using plumdial::testing::line_starting;
using plumdial::testing::mails_to;

// Falls back to an empty text when the body has no "code", so a wrong answer shows up as a failed
// comparison rather than an exception.
std::string code_field(const httplib::Result &reply) { return nlohmann::json::parse(reply->body).value("code", ""); }

// The path and query of the one link in the newest mail to the recipient.
std::string link_in_mail(const AuthFixture &auth, std::string_view recipient) {
  auto mails = mails_to(auth.data_dir(), recipient);
  // An empty result leaves it to the caller's own assertion to report the missing mail.
  if (mails.empty()) return "";
  const auto line = line_starting(mails.back(), auth.origin() + "/");
  return line.empty() ? "" : line.substr(auth.origin().size());
}

// Reads the hidden token out of the page as a browser would when posting it. The pattern needs the
// value attribute directly after the name, so reordering them in the page's HTML makes this return
// an empty text.
std::string form_token_of(const std::string &html) {
  std::smatch match;
  if (!std::regex_search(html, match, std::regex(R"re(name="form_token" value="([^"]+)")re"))) return "";
  return match[1];
}

TEST(Recovery, AnswersAlikeForEveryAddressAndMailsOnlyAccounts) {
  AuthFixture auth;
  auth.sign_up("ann@example.com");
  const std::string redirect =
      "?redirect_to=" + percent_encode(auth.origin() + "/auth/callback?next=/auth/reset-password");
  auto known = auth.auth_post("/recover" + redirect, {{"email", "ann@example.com"}});
  auto unknown = auth.auth_post("/recover" + redirect, {{"email", "nobody@example.com"}});
  ASSERT_EQ(known->status, 200);
  ASSERT_EQ(unknown->status, 200);
  // The whole bodies are compared, so any added field or changed wording that tells an account
  // from a stranger fails here.
  EXPECT_EQ(known->body, unknown->body);
  EXPECT_EQ(mails_to(auth.data_dir(), "ann@example.com").size(), 1u);
  EXPECT_TRUE(mails_to(auth.data_dir(), "nobody@example.com").empty());

  auto off_list = auth.auth_post("/recover?redirect_to=" + percent_encode("https://evil.example/auth/callback"),
                                 {{"email", "ann@example.com"}});
  EXPECT_EQ(off_list->status, 400);
  // Still one mail: the refused request was stopped before anything was sent.
  EXPECT_EQ(mails_to(auth.data_dir(), "ann@example.com").size(), 1u);
}

TEST(Recovery, TheResetLinkSetsANewPasswordOnceAndEndsEverySession) {
  AuthFixture auth;
  // Keeps the session from before the reset; its access token is tried again further down.
  auto before = auth.sign_up("ann@example.com");
  ASSERT_EQ(auth.auth_post("/recover", {{"email", "ann@example.com"}})->status, 200);
  const auto link = link_in_mail(auth, "ann@example.com");
  ASSERT_TRUE(link.starts_with("/auth/v1/verify?token=")) << link;
  EXPECT_NE(link.find("type=recovery"), std::string::npos);

  auto client = auth.client();
  auto verified = client->Get(link.c_str());
  ASSERT_EQ(verified->status, 303);
  // The answer is read as a 303 instead of being followed, so the test can check where the link
  // leads before it opens the page.
  const auto page_path = verified->get_header_value("Location");
  ASSERT_TRUE(page_path.starts_with("/auth/reset-password?token=")) << page_path;
  auto page = client->Get(page_path.c_str());
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "same-origin");
  const auto token = form_token_of(page->body);
  // The client isn't a browser and adds no Origin by itself, so the header is given by hand to
  // make the posts look like the page's own.
  const httplib::Headers same_origin{{"Origin", auth.origin()}};

  // A refused password mustn't use up the reset. The next post sends the same form token to the
  // same page and has to succeed.
  auto weak = client->Post(page_path.c_str(), same_origin, "form_token=" + token + "&password=short&confirm=short",
                           "application/x-www-form-urlencoded");
  EXPECT_EQ(weak->status, 422);
  EXPECT_NE(weak->body.find("Choose a stronger password"), std::string::npos);

  auto done =
      client->Post(page_path.c_str(), same_origin, "form_token=" + token + "&password=new-plum-7&confirm=new-plum-7",
                   "application/x-www-form-urlencoded");
  ASSERT_EQ(done->status, 200) << done->body;
  EXPECT_NO_THROW(auth.sign_in("ann@example.com", "new-plum-7"));
  // The token is refused because its session ended with the reset, not because it ran out: it was
  // issued only moments earlier.
  EXPECT_EQ(auth.auth_get("/user", before["access_token"])->status, 403);

  // The link and the page are spent.
  auto again = client->Post(page_path.c_str(), same_origin,
                            "form_token=" + token + "&password=other-plum-8&confirm=other-plum-8",
                            "application/x-www-form-urlencoded");
  // Neither the page nor the link works a second time, and the sign-in below shows that the late
  // post left the first new password in place.
  EXPECT_EQ(again->status, 400);
  EXPECT_EQ(client->Get(link.c_str())->status, 400);
  EXPECT_NO_THROW(auth.sign_in("ann@example.com", "new-plum-7"));
}

TEST(Recovery, MailsToOneAddressAreLimited) {
  AuthFixtureOptions options;
  // Lowers the limit to two mails for one recipient, so the third request is the one refused.
  options.rate_limits.mail_per_recipient = {"mail:recipient", 2, 600};
  AuthFixture auth(options);
  auth.sign_up("ann@example.com");
  EXPECT_EQ(auth.auth_post("/recover", {{"email", "ann@example.com"}})->status, 200);
  EXPECT_EQ(auth.auth_post("/recover", {{"email", "ann@example.com"}})->status, 200);
  // The capitals are deliberate: another spelling of the same address has to count against the
  // same limit, or changing case would be a way past it.
  auto third = auth.auth_post("/recover", {{"email", "ANN@example.com"}});
  EXPECT_EQ(third->status, 429);
  EXPECT_EQ(code_field(third), "over_email_send_rate_limit");
  // Two mails for three requests, so the refused one wrote nothing to the outbox.
  EXPECT_EQ(mails_to(auth.data_dir(), "ann@example.com").size(), 2u);
  // The same answer for an address without an account: the limit gives nothing away.
  auth.auth_post("/recover", {{"email", "nobody@example.com"}});
  // These requests send no mail but still have to be counted. If only real mails were, the third
  // answer would differ and show that the address has no account.
  auth.auth_post("/recover", {{"email", "nobody@example.com"}});
  EXPECT_EQ(code_field(auth.auth_post("/recover", {{"email", "nobody@example.com"}})), "over_email_send_rate_limit");
}

TEST(Confirmation, TheLinkIsWhatLetsTheUserIn) {
  AuthFixtureOptions options;
  // With this set, signing up answers with the bare user and no tokens, and the account waits for
  // its link.
  options.require_email_confirmation = true;
  AuthFixture auth(options);
  // PKCE asks for 43 to 128 characters; this one has 53.
  const std::string verifier = "a-verifier-that-is-long-enough-to-be-valid-0123456789";
  // Only the challenge is sent here. It is stored with the link, so the code that following the
  // link yields can be exchanged only by whoever holds the verifier.
  auto signed_up = auth.auth_post("/signup?redirect_to=" + percent_encode("app.plumdial.desktop://auth/callback"),
                                  {{"email", "ann@example.com"},
                                   {"password", "plum-tree-42"},
                                   {"code_challenge", pkce::s256_challenge(verifier)},
                                   {"code_challenge_method", "s256"}});
  ASSERT_EQ(signed_up->status, 200) << signed_up->body;
  auto user = nlohmann::json::parse(signed_up->body);
  EXPECT_FALSE(user.contains("access_token"));
  EXPECT_EQ(user["email"], "ann@example.com");
  EXPECT_TRUE(user["email_confirmed_at"].is_null());

  // The password is right, so the refusal must come from the missing confirmation, and the error
  // code says so.
  auto early =
      auth.auth_post("/token?grant_type=password", {{"email", "ann@example.com"}, {"password", "plum-tree-42"}});
  EXPECT_EQ(early->status, 400);
  EXPECT_EQ(code_field(early), "email_not_confirmed");

  const auto link = link_in_mail(auth, "ann@example.com");
  ASSERT_NE(link.find("type=signup"), std::string::npos) << link;

  // A second sign-up for the address looks the same and reveals nothing.
  auto again = auth.auth_post("/signup", {{"email", "ann@example.com"}, {"password", "other-tree-7"}});
  ASSERT_EQ(again->status, 200);
  // The reply must not repeat the first account's id, which would tell the second caller that the
  // address is already taken.
  EXPECT_NE(nlohmann::json::parse(again->body)["id"], user["id"]);
  EXPECT_FALSE(nlohmann::json::parse(again->body).contains("access_token"));
  auto confirmed = auth.client()->Get(link.c_str());
  ASSERT_EQ(confirmed->status, 303);
  const auto location = confirmed->get_header_value("Location");
  ASSERT_TRUE(location.starts_with("app.plumdial.desktop://auth/callback?code=")) << location;
  // "code=" is five characters long, hence the + 5. The rest of the address is taken as the code,
  // so this relies on code being the last parameter.
  auto session = auth.auth_post("/token?grant_type=pkce", {{"auth_code", location.substr(location.find("code=") + 5)},
                                                           {"code_verifier", verifier}});
  ASSERT_EQ(session->status, 200) << session->body;
  EXPECT_TRUE(nlohmann::json::parse(session->body)["user"]["email_confirmed_at"].is_string());
  // Signing in with a password, refused before the link was followed, works from now on.
  EXPECT_NO_THROW(auth.sign_in("ann@example.com"));
}

TEST(Outbox, MailsArePrivateFiles) {
  AuthFixture auth;
  auth.sign_up("ann@example.com");
  ASSERT_EQ(auth.auth_post("/recover", {{"email", "ann@example.com"}})->status, 200);
  auto mails = mails_to(auth.data_dir(), "ann@example.com");
  ASSERT_EQ(mails.size(), 1u);
  // The mask keeps the nine permission bits and drops the special ones, so the comparison is with
  // exactly 0600, the mode the outbox creates its files with.
  EXPECT_EQ(std::filesystem::status(mails[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(line_starting(mails[0], "Subject: "), "Subject: Reset your Plumdial password");
}

} // namespace
} // namespace plumdial::auth
