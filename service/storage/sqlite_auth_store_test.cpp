// The identity tables on a real SQLite file: the invariants the endpoints
// rely on, where a fault would let a token or code work twice.
#include <gtest/gtest.h>

#include "storage/sqlite_store.hpp"
#include "testing/support.hpp"

namespace plumdial::storage {
namespace {

// Runs the identity tables through SqliteStore on a database file in a fresh temporary directory,
// so each test starts from the same two users, u1 and u2. The tests create sessions, flows, links
// or tokens for those users, apply one change, and then read the state back through the store's
// own queries. Times are passed in as plain numbers, so expiry and reuse can be tested without
// waiting. Most calls give a Result around a bool or an optional: the outer check covers a storage
// failure, the inner one the answer itself.
class AuthStoreTest : public ::testing::Test {
protected:
  // A fatal failure here makes gtest skip the test body, so no test goes on to dereference a store
  // that was not opened.
  void SetUp() override {
    auto opened = SqliteStore::open(temp_.path() / kDatabaseFileName);
    ASSERT_TRUE(opened) << opened.error().message;
    store_ = std::move(*opened);
    ASSERT_TRUE(*store_->create_user(user("u1", "ann@example.com")));
    ASSERT_TRUE(*store_->create_user(user("u2", "bo@example.com")));
  }

  static UserRecord user(std::string id, std::string email) {
    return UserRecord{std::move(id), std::move(email), "$argon2id$stub", "{}", 100, std::nullopt, 100, 100};
  }

  bool alive(std::string_view session, std::string_view user_id = "u1") {
    return *store_->session_alive(session, user_id, std::nullopt);
  }

  // Rotation at `now` with a reuse interval of 10 s and no session lifetime.
  RotateOutcome rotate(std::string_view presented, std::string_view successor, std::int64_t now) {
    return *store_->rotate_refresh_token(presented, "", successor, RefreshRules{now, 10, std::nullopt});
  }

  // Members are destroyed in reverse order, so store_ goes first, while temp_ still exists.
  // Swapping the two would end the directory object under an open database.
  plumdial::testing::TempDir temp_;
  std::unique_ptr<SqliteStore> store_;
};

// A taken address is an ordinary answer, a Result holding false, and not an error. The two lookups
// check that no half-made u3 remains and that the address still leads to u1.
TEST_F(AuthStoreTest, AnAddressBelongsToOneUser) {
  EXPECT_FALSE(*store_->create_user(user("u3", "ann@example.com")));
  EXPECT_FALSE(*store_->user_by_id("u3"));
  EXPECT_EQ((*store_->user_by_email("ann@example.com"))->id, "u1");
}

TEST_F(AuthStoreTest, RefreshTokensRotateAlongAChainAndAReusedOneEndsTheSession) {
  ASSERT_TRUE(store_->create_session({"s1", "u1", "aal1", 100, ""}, "r1", 100));
  ASSERT_TRUE(store_->create_session({"s2", "u1", "aal1", 100, ""}, "other", 100));

  // r1 is spent at 200 and r2 at 300. Presenting r2 at 320 is therefore 20 s after its own
  // rotation, twice the interval of 10.
  auto first = rotate("r1", "r2", 200);
  ASSERT_TRUE(std::holds_alternative<Rotated>(first));
  EXPECT_EQ(std::get<Rotated>(first).session.id, "s1");
  EXPECT_EQ(std::get<Rotated>(first).user.email, "ann@example.com");
  ASSERT_TRUE(std::holds_alternative<Rotated>(rotate("r2", "r3", 300)));

  // r2 again, past the reuse interval: whoever holds it has a copy of a
  // spent token.
  EXPECT_TRUE(std::holds_alternative<RefreshTokenReused>(rotate("r2", "r4", 320)));
  EXPECT_FALSE(alive("s1"));
  // r3 was the newest token of the chain and had not been spent, yet it is unknown now because its
  // session has ended.
  EXPECT_TRUE(std::holds_alternative<RefreshTokenUnknown>(rotate("r3", "r5", 500)));
  EXPECT_TRUE(alive("s2")); // the user's other session is untouched
  EXPECT_TRUE(std::holds_alternative<RefreshTokenUnknown>(rotate("never", "r6", 500)));
}

TEST_F(AuthStoreTest, SignOutScopesEndTheRightSessions) {
  for (auto id : {"a", "b", "c"})
    ASSERT_TRUE(store_->create_session({id, "u1", "aal1", 1, ""}, std::string("t") + id, 1));
  ASSERT_TRUE(store_->create_session({"theirs", "u2", "aal1", 1, ""}, "tt", 1));

  // Others comes before Local because it must leave session a in place for the next step to end.
  ASSERT_TRUE(store_->end_sessions("u1", "a", SignOutScope::Others));
  EXPECT_TRUE(alive("a"));
  EXPECT_FALSE(alive("b"));
  EXPECT_FALSE(alive("c"));
  ASSERT_TRUE(store_->end_sessions("u1", "a", SignOutScope::Local));
  EXPECT_FALSE(alive("a"));

  // No session of u1 is left at this point. Two new ones are needed to show that Global ends both
  // the named session and its sibling.
  ASSERT_TRUE(store_->create_session({"d", "u1", "aal1", 1, ""}, "td", 1));
  ASSERT_TRUE(store_->create_session({"e", "u1", "aal1", 1, ""}, "te", 1));
  ASSERT_TRUE(store_->end_sessions("u1", "d", SignOutScope::Global));
  EXPECT_FALSE(alive("d"));
  EXPECT_FALSE(alive("e"));
  EXPECT_TRUE(alive("theirs", "u2"));
  // A session id is only alive together with its own user.
  EXPECT_FALSE(alive("theirs", "u1"));
}

TEST_F(AuthStoreTest, FlowsAndLinksAreTakenOnce) {
  ASSERT_TRUE(store_->create_flow_state({"f1", "code-digest", "u1", "challenge", "email", "password", 10, 310}));
  auto flow = store_->flow_state_by_code("code-digest");
  ASSERT_TRUE(flow && *flow);
  EXPECT_EQ((*flow)->expires_at, 310);
  // The first take answers true and the second false, so a caller can tell from the answer alone
  // whether it won. The code lookup must come up empty afterwards too.
  EXPECT_TRUE(*store_->take_flow_state("f1"));
  EXPECT_FALSE(*store_->take_flow_state("f1"));
  EXPECT_FALSE(*store_->flow_state_by_code("code-digest"));

  ASSERT_TRUE(store_->create_link({"link-digest", "u1", LinkKind::Recovery, "http://h/auth/callback", "", 10, 3610}));
  EXPECT_EQ((*store_->link_by_token("link-digest"))->kind, LinkKind::Recovery);
  EXPECT_TRUE(*store_->take_link("link-digest"));
  EXPECT_FALSE(*store_->take_link("link-digest"));
}

TEST_F(AuthStoreTest, APasswordChangeEndsOtherSessionsAndOutstandingResetLinks) {
  ASSERT_TRUE(store_->create_session({"keep", "u1", "aal1", 1, ""}, "t1", 1));
  ASSERT_TRUE(store_->create_session({"drop", "u1", "aal1", 1, ""}, "t2", 1));
  // The link's last number, 9999, lies far beyond the change at 50, so its disappearance comes
  // from the password change and not from age.
  ASSERT_TRUE(store_->create_link({"reset", "u1", LinkKind::Recovery, "x", "", 1, 9999}));
  ASSERT_TRUE(store_->set_password("u1", "$argon2id$new", "keep", 50));
  EXPECT_TRUE(alive("keep"));
  EXPECT_FALSE(alive("drop"));
  EXPECT_FALSE(*store_->link_by_token("reset"));
  EXPECT_EQ((*store_->user_by_id("u1"))->password_hash, "$argon2id$new");
}

TEST_F(AuthStoreTest, EventsCountPerKeyAndWindow) {
  // The returned count includes the event just recorded, so a first event gives 1. The other key
  // starts at 1 although sign-in:a already stands at 2.
  EXPECT_EQ(*store_->count_event("sign-in:a", 300, 0), 1);
  EXPECT_EQ(*store_->count_event("sign-in:a", 300, 0), 2);
  EXPECT_EQ(*store_->count_event("sign-in:b", 300, 0), 1);
  EXPECT_EQ(*store_->count_event("sign-in:a", 600, 0), 1); // a new window starts afresh
}

TEST_F(AuthStoreTest, ProviderTokensKeepTheRefreshTokenWhenNoneIsSent) {
  ASSERT_TRUE(store_->save_provider_tokens("u1", "google", "sealed-a1", std::string_view("sealed-r1"), 1));
  // A nullopt refresh token means none was sent. The access token moves on to sealed-a2 while
  // sealed-r1 from the first save must survive.
  ASSERT_TRUE(store_->save_provider_tokens("u1", "google", "sealed-a2", std::nullopt, 2));
  auto tokens = store_->provider_tokens("u1", "google");
  ASSERT_TRUE(tokens && *tokens);
  EXPECT_EQ((*tokens)->access_token, "sealed-a2");
  EXPECT_EQ((*tokens)->refresh_token, "sealed-r1");
  EXPECT_FALSE(*store_->provider_tokens("u2", "google"));
}

} // namespace
} // namespace plumdial::storage
