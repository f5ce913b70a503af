// Hostile callers of the Google connection routes: removals of accounts the
// caller doesn't have, floods of consents, and the consent table's bounds.
// The full consent (browser, callback, the app's half) runs against the
// Google stand-in in google_standin_test.py.
#include <gtest/gtest.h>

#include <malloc.h>

#include "api/google_connections.hpp"
#include "api/google_consents.hpp"
#include "auth/crypto.hpp"
#include "storage/sqlite_store.hpp"
#include "testing/support.hpp"

namespace plumdial::api {
namespace {

// Bytes the allocator hands out from the main arena and as mappings: the
// requests below run on this thread, so what they leave behind shows here.
std::size_t allocated_bytes() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

class ConnectionRemoval : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened = storage::SqliteStore::open(temp_.path() / storage::kDatabaseFileName);
    ASSERT_TRUE(opened) << opened.error().message;
    store_ = std::move(*opened);
    for (const char *id : {"ann", "bob"}) {
      ASSERT_TRUE(*store_->create_user(storage::UserRecord{id, std::string(id) + "@example.com", "$argon2id$stub", "{}",
                                                           100, std::nullopt, 100, 100}));
    }
    ASSERT_TRUE(store_->save_remote_account(storage::RemoteAccount{kAnnsAccount, "ann", "ann@gmail.example", "google",
                                                                   "https://google.example", "ann@gmail.example",
                                                                   "sealed", "https://google.example/home", 0, ""},
                                            100));
    syncer_ = std::make_unique<connections::Syncer>(
        *store_, auth::crypto::random_bytes(auth::crypto::kSealKeyBytes),
        [](const storage::RemoteAccount &, const std::string &) { return nullptr; }, connections::SyncSettings{});
    register_connection_removal(router_, *store_, *syncer_);
  }

  int remove(const std::string &user_id, const std::string &account_id) {
    http::Request request;
    request.method = http::Method::Delete;
    request.path = "/api/google/connections";
    request.headers.set("Content-Type", "application/json");
    request.body = nlohmann::json{{"accountId", account_id}}.dump();
    request.caller = http::Caller{user_id, "session", user_id + "@example.com"};
    return router_.handle(request).status;
  }

  static constexpr const char *kAnnsAccount = "google:4a1d0b7e-0000-4000-8000-000000000001";
  testing::TempDir temp_;
  std::unique_ptr<storage::SqliteStore> store_;
  std::unique_ptr<connections::Syncer> syncer_;
  http::Router router_;
};

TEST_F(ConnectionRemoval, RemovalsOfAccountsTheCallerDoesNotHaveLeaveNothingBehind) {
  struct Case {
    const char *name;
    std::size_t id_bytes;
    int calls;
  };
  // Each of these left a lock of its own for the life of the service: 64 MiB
  // of made-up megabyte ids, or ~5 MB of ids as long as a real one may be.
  const Case cases[] = {{"megabyte_ids", 1 << 20, 64},
                        {"ids_of_the_longest_allowed_length", kMaxAccountIdBytes, 20000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(remove("bob", "google:warm-up"), 404); // the store's caches and statements, made once
    const auto before = allocated_bytes();
    for (int i = 0; i < c.calls; ++i) {
      auto id = "google:" + std::to_string(i) + "-";
      id.resize(c.id_bytes, 'x');
      ASSERT_EQ(remove("bob", id), 404);
    }
    const auto after = allocated_bytes();
    EXPECT_LT(after, before + (1 << 20)) << "grew by " << (after - before) << " bytes";
  }
  // Someone else's real account is just as unknown to this caller, and stays.
  EXPECT_EQ(remove("bob", kAnnsAccount), 404);
  ASSERT_EQ(store_->remote_accounts("ann")->size(), 1u);
  EXPECT_EQ(remove("ann", kAnnsAccount), 200);
  EXPECT_EQ(store_->remote_accounts("ann")->size(), 0u);
  EXPECT_EQ(remove("ann", kAnnsAccount), 404);
}

TEST(GoogleConsents, OneUsersFloodEvictsOnlyTheirOwnOldestConsents) {
  GoogleConsents consents;
  const std::int64_t now = 1'800'000'000;
  const auto bobs = consents.begin("bob", "bob-verifier", "bob-challenge", now);
  std::vector<std::string> anns;
  // A second apart, all within Bob's ten minutes.
  for (int i = 0; i < 500; ++i) anns.push_back(consents.begin("ann", "v" + std::to_string(i), "c", now + i));
  EXPECT_EQ(consents.held("ann"), kMaxPendingConsentsPerUser);
  EXPECT_EQ(consents.held(), kMaxPendingConsentsPerUser + 1);
  // Ann's newest few are the ones still good; Bob's is untouched.
  EXPECT_FALSE(consents.take_state(anns[0], now + 500));
  auto newest = consents.take_state(anns.back(), now + 500);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->verifier, "v499");
  auto bob = consents.take_state(bobs, now + 500);
  ASSERT_TRUE(bob);
  EXPECT_EQ((std::pair{bob->user_id, bob->app_challenge}),
            (std::pair<std::string, std::string>{"bob", "bob-challenge"}));
}

TEST(GoogleConsents, ParkedConsentsCountTowardsTheUsersShareAndTheWholeTableIsBounded) {
  GoogleConsents consents;
  const std::int64_t now = 1'800'000'000;
  // Parked codes (the browser came back, the app hasn't posted yet) are
  // consents too: parking is no way around the share.
  for (int i = 0; i < 20; ++i) {
    auto state = consents.begin("ann", "v", "c", now);
    auto taken = consents.take_state(state, now);
    ASSERT_TRUE(taken);
    consents.park(std::move(*taken), "google-code", now + i);
  }
  EXPECT_EQ(consents.held("ann"), kMaxPendingConsentsPerUser);
  // Many users each within their share: the oldest of all give way.
  for (std::size_t i = 0; i < kMaxPendingConsents + 50; ++i) {
    consents.begin("user-" + std::to_string(i), "v", "c", now + 20 + static_cast<std::int64_t>(i / 4));
  }
  EXPECT_LE(consents.held(), kMaxPendingConsents);
  EXPECT_EQ(consents.held("ann"), 0u);
  EXPECT_EQ(consents.held("user-" + std::to_string(kMaxPendingConsents + 49)), 1u);
}

TEST(GoogleConsents, CodesAreSpentByTheirFirstUseAndEndWithTheirTime) {
  GoogleConsents consents;
  const std::int64_t now = 1'800'000'000;
  auto park = [&](std::int64_t at) {
    auto taken = consents.take_state(consents.begin("ann", "v", "c", at), at);
    return consents.park(std::move(*taken), "google-code", at);
  };
  const auto code = park(now);
  auto first = consents.take_code(code, now + 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->google_code, "google-code");
  EXPECT_FALSE(consents.take_code(code, now + 2));
  const auto late = park(now);
  EXPECT_FALSE(consents.take_code(late, now + kConsentSeconds));
  EXPECT_FALSE(consents.take_code("", now));
}

} // namespace
} // namespace plumdial::api
