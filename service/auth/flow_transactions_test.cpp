// The multi-step flows write all of their steps or none: a password reset,
// an address confirmation and a change to the user's account. Faults are
// made in the real SQLite file by a trigger that aborts one step; races are
// real threads on the real server.
#include <algorithm>
#include <barrier>
#include <functional>
#include <ostream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "auth/pkce.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::auth {
namespace {

using plumdial::testing::AuthFixture;
using plumdial::testing::AuthFixtureOptions;
using plumdial::testing::link_in_newest_mail;

// A trigger that makes one step of a flow fail, as a full disk or an I/O
// error would, until it is dropped.
class InjectedFault {
public:
  // The argument "when" is the trigger's timing and event, such as "BEFORE DELETE ON sessions",
  // pasted into the SQL as it stands. A trigger that can't be made throws, since a test running
  // without its fault would prove nothing.
  InjectedFault(const AuthFixture &auth, const std::string &when) : db_(auth.database()) {
    // RAISE(ABORT) undoes only the failing statement and leaves an open transaction open. Steps
    // the flow took earlier therefore vanish only if the flow itself rolls back, which is what
    // these tests look for.
    auto made = db_.exec("CREATE TRIGGER injected_fault " + when + " BEGIN SELECT RAISE(ABORT, 'injected fault'); END");
    if (!made) throw std::runtime_error(made.error().message);
  }
  // A destructor can't report a failure usefully, so the result is dropped. Leaving the scope is
  // what makes the store work again.
  ~InjectedFault() { (void)db_.exec("DROP TRIGGER IF EXISTS injected_fault"); }
  // A copy would drop the shared trigger when it was destroyed, ending the fault too early.
  InjectedFault(const InjectedFault &) = delete;
  InjectedFault &operator=(const InjectedFault &) = delete;

private:
  storage::sqlite::Database db_;
};

struct Fault {
  std::string name;
  std::string when; // the trigger's event
};

// Runs every body at the same moment, one thread each, and answers their
// results in order.
template <class Result> std::vector<Result> all_at_once(std::vector<std::function<Result()>> bodies) {
  // The barrier opens when as many threads have arrived as there are bodies, so none starts its
  // request while others are still being created.
  std::barrier start(static_cast<std::ptrdiff_t>(bodies.size()));
  // Sized up front so that each thread writes its own element without a lock. Result must be
  // default-constructible and must not be bool, because std::vector<bool> packs neighbours into
  // shared bytes.
  std::vector<Result> results(bodies.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // i is captured by value because the loop goes on changing it; the other captures are
    // references, valid because the threads are joined before the function returns.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = bodies[i]();
    });
  }
  for (auto &thread : threads) thread.join();
  return results;
}

// The reset page a recovery mail leads to, and the form token it carries.
struct ResetPage {
  std::string path;
  std::string form_token;
};

// Follows the mail's link to its 303 redirect and reads the token out of the page found there. A
// failed step leaves form_token empty, so callers assert on that before going on.
ResetPage open_reset_page(AuthFixture &auth, const std::string &email) {
  if (auth.auth_post("/recover", {{"email", email}})->status != 200) return {};
  auto client = auth.client();
  auto verified = client->Get(link_in_newest_mail(auth, email).c_str());
  if (!verified || verified->status != 303) return {};
  ResetPage page{verified->get_header_value("Location"), ""};
  auto shown = client->Get(page.path.c_str());
  std::smatch match;
  // The pattern itself contains )" and would end a plain raw string early, hence the re delimiter.
  if (shown && std::regex_search(shown->body, match, std::regex(R"re(name="form_token" value="([^"]+)")re"))) {
    page.form_token = match[1];
  }
  return page;
}

// The form body is joined without percent-encoding, so passwords given here must keep to
// characters such as letters, digits and hyphens. No answer at all gives 0, which matches no
// expected status.
int post_new_password(const AuthFixture &auth, const ResetPage &page, const std::string &password) {
  auto answer = auth.client()->Post(page.path.c_str(), {{"Origin", auth.origin()}},
                                    "form_token=" + page.form_token + "&password=" + password + "&confirm=" + password,
                                    "application/x-www-form-urlencoded");
  return answer ? answer->status : 0;
}

// Asks the server and not the database, so it shows which password the account really accepts.
bool signs_in(const AuthFixture &auth, const std::string &email, const std::string &password) {
  auto answer = auth.auth_post("/token?grant_type=password", {{"email", email}, {"password", password}});
  return answer && answer->status == 200;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Fault's namespace.
void PrintTo(const Fault &fault, std::ostream *out) { *out << fault.name; }

class ResetFailingHalfway : public ::testing::TestWithParam<Fault> {};

// Breaks the reset at one step per case, then checks that the old password and the old session
// both survived. Posting the same form again proves that the failed attempt did not use up the
// link.
TEST_P(ResetFailingHalfway, ChangesNothingAndTheLinkStillWorks) {
  AuthFixture auth;
  const auto before = auth.sign_up("ann@example.com");
  const auto page = open_reset_page(auth, "ann@example.com");
  ASSERT_FALSE(page.form_token.empty());
  {
    // The inner scope drops the trigger before the checks below, which need a working store.
    InjectedFault fault(auth, GetParam().when);
    EXPECT_EQ(post_new_password(auth, page, "new-plum-tree-7"), 500);
  }
  EXPECT_TRUE(signs_in(auth, "ann@example.com", "plum-tree-42"));
  EXPECT_FALSE(signs_in(auth, "ann@example.com", "new-plum-tree-7"));
  EXPECT_EQ(auth.auth_get("/user", before["access_token"])->status, 200);

  // The same form, sent again once the store works, does it all.
  EXPECT_EQ(post_new_password(auth, page, "new-plum-tree-7"), 200);
  EXPECT_TRUE(signs_in(auth, "ann@example.com", "new-plum-tree-7"));
  EXPECT_FALSE(signs_in(auth, "ann@example.com", "plum-tree-42"));
  // The access token was accepted a moment ago; it is refused now because the reset ended its
  // session.
  EXPECT_EQ(auth.auth_get("/user", before["access_token"])->status, 403);
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
// SQLite fires UPDATE OF when the column is named in the SET list, even if its value stays the
// same.
INSTANTIATE_TEST_SUITE_P(Faults, ResetFailingHalfway,
                         ::testing::Values(Fault{"setting_the_password", "BEFORE UPDATE OF password_hash ON users"},
                                           Fault{"ending_the_sessions", "BEFORE DELETE ON sessions"},
                                           Fault{"confirming_the_address",
                                                 "BEFORE UPDATE OF email_confirmed_at ON users"}),
                         [](const auto &info) { return info.param.name; });

TEST(Recovery, OneLinkPostedTwiceAtOnceSetsOnePassword) {
  AuthFixture auth;
  auth.sign_up("ann@example.com");
  const auto page = open_reset_page(auth, "ann@example.com");
  ASSERT_FALSE(page.form_token.empty());
  const std::vector<std::string> passwords{"first-plum-tree-1", "second-plum-tree-2"};
  auto statuses = all_at_once<int>({[&] { return post_new_password(auth, page, passwords[0]); },
                                    [&] { return post_new_password(auth, page, passwords[1]); }});
  // Either thread may win, so the statuses are sorted before comparing: one 200 and one 400 in
  // whichever order they came.
  std::ranges::sort(statuses);
  ASSERT_EQ(statuses, (std::vector<int>{200, 400}));
  // Exactly one of the two passwords is the account's.
  EXPECT_NE(signs_in(auth, "ann@example.com", passwords[0]), signs_in(auth, "ann@example.com", passwords[1]));
  EXPECT_FALSE(signs_in(auth, "ann@example.com", "plum-tree-42"));
}

// A sign-up waiting for its confirmation, made with a PKCE challenge so the
// confirmation also begins a code flow.
struct PendingSignUp {
  // PKCE requires at least 43 characters; this has 53.
  std::string verifier = "a-verifier-that-is-long-enough-to-be-valid-0123456789";
  std::string link;
};

// Only the challenge derived from the verifier is sent. The verifier stays in the result, because
// the later token request must present it. The link stays empty unless the sign-up answered 200.
PendingSignUp sign_up_unconfirmed(AuthFixture &auth) {
  PendingSignUp pending;
  auto answer = auth.auth_post("/signup?redirect_to=" + percent_encode("app.plumdial.desktop://auth/callback"),
                               {{"email", "ann@example.com"},
                                {"password", "plum-tree-42"},
                                {"code_challenge", pkce::s256_challenge(pending.verifier)},
                                {"code_challenge_method", "s256"}});
  if (answer && answer->status == 200) pending.link = link_in_newest_mail(auth, "ann@example.com");
  return pending;
}

// The code the confirmation's redirect carries, or "" without one.
std::string code_in(const httplib::Result &confirmed) {
  if (!confirmed || confirmed->status != 303) return "";
  const auto location = confirmed->get_header_value("Location");
  const auto at = location.find("code=");
  // Skips the five characters of "code=" and takes the rest of the URL, so "callback?code=abc"
  // gives "abc"; the code must be the last parameter.
  return at == std::string::npos ? "" : location.substr(at + 5);
}

class ConfirmationFailingHalfway : public ::testing::TestWithParam<Fault> {};

// Fails either the confirmation or the start of the code flow, then checks that the address is
// still unconfirmed. The second opening of the same link must yield a code that can be exchanged
// for a session, so both steps have to succeed together.
TEST_P(ConfirmationFailingHalfway, ChangesNothingAndTheLinkStillWorks) {
  AuthFixtureOptions options;
  options.require_email_confirmation = true;
  AuthFixture auth(options);
  const auto pending = sign_up_unconfirmed(auth);
  ASSERT_FALSE(pending.link.empty());
  {
    InjectedFault fault(auth, GetParam().when);
    EXPECT_EQ(auth.client()->Get(pending.link.c_str())->status, 500);
  }
  auto early =
      auth.auth_post("/token?grant_type=password", {{"email", "ann@example.com"}, {"password", "plum-tree-42"}});
  EXPECT_EQ(nlohmann::json::parse(early->body).value("code", ""), "email_not_confirmed");

  const auto code = code_in(auth.client()->Get(pending.link.c_str()));
  ASSERT_FALSE(code.empty());
  auto session = auth.auth_post("/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", pending.verifier}});
  ASSERT_EQ(session->status, 200) << session->body;
  EXPECT_TRUE(signs_in(auth, "ann@example.com", "plum-tree-42"));
}

INSTANTIATE_TEST_SUITE_P(Faults, ConfirmationFailingHalfway,
                         ::testing::Values(Fault{"confirming_the_address",
                                                 "BEFORE UPDATE OF email_confirmed_at ON users"},
                                           Fault{"beginning_the_code_flow", "BEFORE INSERT ON flow_states"}),
                         [](const auto &info) { return info.param.name; });

TEST(Confirmation, OneLinkOpenedTwiceAtOnceConfirmsOnce) {
  AuthFixtureOptions options;
  options.require_email_confirmation = true;
  AuthFixture auth(options);
  const auto pending = sign_up_unconfirmed(auth);
  ASSERT_FALSE(pending.link.empty());
  // One closure runs on two threads; it only reads the link, and each call asks for a client.
  const auto open = [&] {
    auto answer = auth.client()->Get(pending.link.c_str());
    return std::pair{answer ? answer->status : 0, code_in(answer)};
  };
  auto results = all_at_once<std::pair<int, std::string>>({open, open});
  // Pairs sort by status first, so the 303 and its code land in results[0] and the refused 400 in
  // results[1], whichever thread won.
  std::ranges::sort(results);
  ASSERT_EQ(results[0].first, 303);
  ASSERT_EQ(results[1].first, 400);
  auto session =
      auth.auth_post("/token?grant_type=pkce", {{"auth_code", results[0].second}, {"code_verifier", pending.verifier}});
  EXPECT_EQ(session->status, 200) << session->body;
}

// Two devices saving different settings at the same moment: both are kept.
TEST(UserUpdate, MetadataChangesRacingAreAllKept) {
  AuthFixture auth;
  const std::string token = auth.sign_up("ann@example.com")["access_token"];
  constexpr int kWriters = 8;
  constexpr int kChangesEach = 5;
  std::vector<std::function<int()>> writers;
  nlohmann::json expected = nlohmann::json::object();
  for (int w = 0; w < kWriters; ++w) {
    // Each writer has keys of its own, such as "w3_2" with value 2, making 40 in the end. An
    // update that read the old metadata and wrote it back over another's change would lose a key
    // and fail the final comparison.
    for (int i = 0; i < kChangesEach; ++i) expected["w" + std::to_string(w) + "_" + std::to_string(i)] = i;
    // w is copied because the closure runs after the loop has ended. Failures are counted and
    // returned, to be checked on the main thread.
    writers.push_back([&, w] {
      int failures = 0;
      for (int i = 0; i < kChangesEach; ++i) {
        auto saved =
            auth.auth_put("/user", {{"data", {{"w" + std::to_string(w) + "_" + std::to_string(i), i}}}}, token);
        if (!saved || saved->status != 200) ++failures;
      }
      return failures;
    });
  }
  for (int failures : all_at_once<int>(writers)) EXPECT_EQ(failures, 0);
  EXPECT_EQ(nlohmann::json::parse(auth.auth_get("/user", token)->body)["user_metadata"], expected);
}

TEST(UserUpdate, AFailedPasswordChangeKeepsTheMetadataAsItWas) {
  AuthFixture auth;
  const std::string token = auth.sign_up("ann@example.com")["access_token"];
  // A second session besides the one making the change. SQLite triggers fire per row, so the fault
  // below needs a session that the password change would really delete.
  const auto elsewhere = auth.sign_in("ann@example.com");
  ASSERT_EQ(auth.auth_put("/user", {{"data", {{"theme", "plum"}}}}, token)->status, 200);
  {
    // The request changes metadata and password together and fails while sessions are being ended.
    // The theme must still be "plum", the old password must work and the other session must stay
    // open, so no part of the request may remain.
    InjectedFault fault(auth, "BEFORE DELETE ON sessions");
    auto failed = auth.auth_put(
        "/user",
        {{"data", {{"theme", "night"}}}, {"password", "new-plum-tree-7"}, {"current_password", "plum-tree-42"}}, token);
    EXPECT_EQ(failed->status, 500) << failed->body;
  }
  EXPECT_EQ(nlohmann::json::parse(auth.auth_get("/user", token)->body)["user_metadata"],
            (nlohmann::json{{"theme", "plum"}}));
  EXPECT_TRUE(signs_in(auth, "ann@example.com", "plum-tree-42"));
  EXPECT_EQ(auth.auth_get("/user", elsewhere["access_token"])->status, 200);
}

} // namespace
} // namespace plumdial::auth
