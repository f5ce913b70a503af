// The sync scheduler against the real store, with connectors made up by the
// test through the factory the service hands the syncer: which account
// syncs when (users in turn, one account of a user at a time, a stalled
// server holding only its own user), accounts set aside after a sync the
// service didn't survive, the caps on calendars and accounts, and a sync
// that leaves alone what a write changed while the server was asked.
#include "connections/syncer.hpp"

#include <thread>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "auth/crypto.hpp"
#include "connections/remote_writes.hpp"
#include "connections/texts.hpp"
#include "storage/sqlite_remote_journal.hpp"
#include "storage/sqlite_store.hpp"
#include "testing/support.hpp"

namespace plumdial::connections {
namespace {

using namespace std::chrono_literals;

const std::string kSealKey(32, 'k');

// What the made-up servers were asked, in order, for the test to wait on.
class Journal {
public:
  void add(const std::string &entry) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(entry);
    }
    changed_.notify_all();
  }
  // Waits (boundedly, so a fault fails instead of hanging) for the entry.
  bool wait_for(const std::string &entry) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return std::ranges::find(entries_, entry) != entries_.end(); });
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  bool has(const std::string &entry) {
    std::lock_guard lock(mutex_);
    return std::ranges::find(entries_, entry) != entries_.end();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// A server that answers only once the test lets it.
class Gate {
public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return open_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

struct FakeServer {
  Journal journal;
  std::function<void()> on_discover;
  // Per account id: what its server does when asked for its calendars.
  std::map<std::string, std::function<void()>> on_calendars;
  std::map<std::string, std::vector<RemoteCalendarInfo>> calendars;
  // Accounts whose server no longer takes their login.
  std::set<std::string> refused;
  std::function<Outcome<CalendarChanges>(const std::string &account_id, const RemoteCalendarInfo &current,
                                         const std::vector<KnownResource> &known)>
      changes;
};

class FakeConnector final : public Connector {
public:
  FakeConnector(std::string account_id, FakeServer &server) : account_id_(std::move(account_id)), server_(server) {}

  Outcome<Discovery> discover() override {
    if (server_.on_discover) server_.on_discover();
    return Discovery{"home/", {}};
  }
  Outcome<std::vector<RemoteCalendarInfo>> calendars(const std::string &) override {
    if (server_.refused.contains(account_id_)) return Failure{FailureKind::Unauthorized, "401"};
    server_.journal.add("start " + account_id_);
    if (auto found = server_.on_calendars.find(account_id_); found != server_.on_calendars.end()) found->second();
    server_.journal.add("end " + account_id_);
    return server_.calendars[account_id_];
  }
  Outcome<CalendarChanges> changes(const RemoteCalendarInfo &, const RemoteCalendarInfo &current,
                                   const std::vector<KnownResource> &known) override {
    if (server_.changes) return server_.changes(account_id_, current, known);
    return CalendarChanges{{}, {}, "token"};
  }
  Outcome<Written> put(const std::string &calendar_url, const std::optional<KnownResource> &, const std::string &name,
                       const std::string &) override {
    server_.journal.add("put " + account_id_);
    return Written{calendar_url + name + ".ics", "\"w\"", std::nullopt};
  }
  Outcome<std::monostate> remove(const KnownResource &) override { return Failure{FailureKind::Refused, "not here"}; }

private:
  std::string account_id_;
  FakeServer &server_;
};

class SyncerTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened = storage::SqliteStore::open(temp_.path() / storage::kDatabaseFileName);
    ASSERT_TRUE(opened) << opened.error().message;
    store_ = std::move(*opened);
    for (const char *user : {"ann", "bob"}) {
      ASSERT_TRUE(*store_->create_user(storage::UserRecord{user, std::string(user) + "@example.com", "$argon2id$stub",
                                                           "{}", 100, std::nullopt, 100, 100}));
    }
  }

  std::unique_ptr<Syncer> syncer(std::size_t workers, std::chrono::seconds deadline = 120s,
                                 std::chrono::seconds write_deadline = 20s) {
    return std::make_unique<Syncer>(
        *store_, kSealKey,
        [this](const storage::RemoteAccount &account, const std::string &) {
          made_for_.add(account.account_id);
          return std::make_unique<FakeConnector>(account.account_id, server_);
        },
        SyncSettings{.stale_after = 3600s,
                     .period = 3600s,
                     .workers = workers,
                     .account_deadline = deadline,
                     .write_deadline = write_deadline,
                     .crash_record = crash_record()});
  }

  std::filesystem::path crash_record() const { return temp_.path() / "sync-crashes"; }

  // Synced just now, so that only the test queues it.
  void add_synced_account(const std::string &user, const std::string &name) {
    ASSERT_TRUE(add_account(user, name));
    ASSERT_TRUE(store_->record_sync(name, std::time(nullptr), ""));
  }

  Result<std::string> add_account(const std::string &user, const std::string &name,
                                  std::optional<std::string> server_url = std::nullopt,
                                  const std::string &provider = "caldav") {
    return store_->save_remote_account(
        storage::RemoteAccount{.account_id = name,
                               .user_id = user,
                               .email = name + "@example.net",
                               .provider = provider,
                               .server_url = server_url.value_or("https://" + name + ".example.net/"),
                               .username = name,
                               .sealed_secret = auth::crypto::seal(kSealKey, "secret"),
                               .home_url = "home/",
                               .synced_at = 0,
                               .sync_error = {}},
        100);
  }

  storage::RemoteAccount account(const std::string &id) {
    auto all = store_->remote_accounts(std::nullopt);
    EXPECT_TRUE(all);
    for (const auto &a : *all) {
      if (a.account_id == id) return a;
    }
    ADD_FAILURE() << "no account " << id;
    return {};
  }

  static std::vector<RemoteCalendarInfo> listing(int from, int to) {
    std::vector<RemoteCalendarInfo> found;
    for (int i = from; i < to; ++i) {
      found.push_back({"home/c" + std::to_string(i) + "/", "Calendar " + std::to_string(i), "", "owner", "", ""});
    }
    return found;
  }

  testing::TempDir temp_;
  std::unique_ptr<storage::SqliteStore> store_;
  FakeServer server_;
  Journal made_for_;
};

// One worker, three accounts of one user queued before one of another:
// the other user's account is next, not last.
TEST_F(SyncerTest, TheWorkersTakeUsersInTurn) {
  for (const auto *id : {"ann-1", "ann-2", "ann-3"}) add_synced_account("ann", id);
  add_synced_account("bob", "bob-1");
  auto sync = syncer(1);
  for (const auto *id : {"ann-1", "ann-2", "ann-3", "bob-1"}) sync->queue(account(id));
  sync->start();
  ASSERT_TRUE(server_.journal.wait_for("end ann-3"));
  sync->stop();
  const std::vector<std::string> order = {"start ann-1", "end ann-1", "start bob-1", "end bob-1",
                                          "start ann-2", "end ann-2", "start ann-3", "end ann-3"};
  EXPECT_EQ(server_.journal.entries(), order);
}

// A server that doesn't answer holds its own user's sync only: the other
// user's account syncs meanwhile, and the stalled user's second account
// waits for the first rather than take a second worker.
TEST_F(SyncerTest, AStalledServerHoldsOnlyItsOwnUser) {
  add_synced_account("ann", "ann-slow");
  add_synced_account("ann", "ann-2");
  add_synced_account("bob", "bob-1");
  Gate stall;
  server_.on_calendars["ann-slow"] = [&] { stall.wait(); };
  auto sync = syncer(4);
  for (const auto *id : {"ann-slow", "ann-2", "bob-1"}) sync->queue(account(id));
  sync->start();
  ASSERT_TRUE(server_.journal.wait_for("start ann-slow"));
  ASSERT_TRUE(server_.journal.wait_for("end bob-1"));
  EXPECT_GT(account("bob-1").synced_at, 0);
  EXPECT_TRUE(account("bob-1").sync_error.empty());
  EXPECT_FALSE(server_.journal.has("start ann-2"));
  EXPECT_FALSE(server_.journal.has("end ann-slow"));
  stall.open();
  EXPECT_TRUE(server_.journal.wait_for("end ann-2"));
  sync->stop();
}

// The mark is in the store while the server is asked, and gone after.
TEST_F(SyncerTest, ASyncIsMarkedInTheStoreWhileItRuns) {
  ASSERT_TRUE(add_account("ann", "ann-1"));
  bool marked_during = false;
  server_.on_calendars["ann-1"] = [&] { marked_during = account("ann-1").sync_running == 1; };
  auto sync = syncer(1);
  EXPECT_TRUE(sync->sync_now("ann-1"));
  EXPECT_TRUE(marked_during);
  EXPECT_EQ(account("ann-1").sync_running, 0);
}

// A sync the service didn't survive but that didn't crash it (a kill, a
// power cut, however often) is simply run again at the next start, and its
// finishing clears the count.
TEST_F(SyncerTest, AnAccountWhoseSyncWasKilledSyncsAgainAtStart) {
  ASSERT_TRUE(add_account("ann", "ann-killed"));
  for (int kill = 0; kill < 3; ++kill) ASSERT_TRUE(store_->mark_sync_running("ann-killed", true));
  auto sync = syncer(1);
  sync->start();
  EXPECT_TRUE(made_for_.wait_for("ann-killed"));
  EXPECT_TRUE(server_.journal.wait_for("end ann-killed"));
  sync->stop();
  EXPECT_FALSE(account("ann-killed").quarantined);
  EXPECT_EQ(account("ann-killed").sync_running, 0);
  EXPECT_TRUE(account("ann-killed").sync_error.empty());
}

// Accounts whose sync crashed the service: at the next start they aren't
// synced by themselves (the other one is), the sentence is in the feed's
// errors, they can be removed, and connecting again lifts it.
TEST_F(SyncerTest, AnAccountWhoseSyncCrashedTheServiceIsSetAsideAtStart) {
  ASSERT_TRUE(add_account("ann", "ann-crashed"));
  ASSERT_TRUE(add_account("ann", "ann-fine"));
  ASSERT_TRUE(add_account("ann", "ann-again"));
  for (const char *id : {"ann-crashed", "ann-again"}) ASSERT_TRUE(store_->mark_sync_running(id, true));
  std::ofstream(crash_record()) << "ann-crashed\nann-again\nann-crashed\n";
  {
    auto sync = syncer(2);
    sync->start(); // the periodic pass runs at once and queues every account due
    ASSERT_TRUE(server_.journal.wait_for("end ann-fine"));
    auto errors = sync->errors_for("ann");
    sync->stop();
    EXPECT_FALSE(made_for_.has("ann-crashed"));
    EXPECT_FALSE(made_for_.has("ann-again"));
    EXPECT_TRUE(account("ann-crashed").quarantined);
    EXPECT_EQ(std::ranges::count(errors, texts::sync_stopped("ann-crashed@example.net")), 1);
  }
  // Still set aside after another restart; removable.
  {
    auto sync = syncer(2);
    sync->start();
    sync->errors_for("ann");
    sync->stop();
    EXPECT_FALSE(made_for_.has("ann-crashed"));
    auto removed = store_->remove_account("ann", "ann-crashed");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
  }
  // Connecting again syncs it by itself once more.
  auto reconnected = add_account("ann", "ann-again");
  ASSERT_TRUE(reconnected);
  EXPECT_EQ(*reconnected, "ann-again");
  EXPECT_FALSE(account("ann-again").quarantined);
  EXPECT_TRUE(account("ann-again").sync_error.empty());
  auto sync = syncer(2);
  sync->start();
  EXPECT_TRUE(made_for_.wait_for("ann-again"));
  EXPECT_TRUE(server_.journal.wait_for("end ann-again"));
  sync->stop();
}

// Past the cap, the calendars mirrored already stay and the rest are left
// out, with a sentence; an answer under the cap says nothing.
TEST_F(SyncerTest, AnAccountMirrorsAtMostItsCapOfCalendars) {
  ASSERT_TRUE(add_account("ann", "ann-1"));
  auto sync = syncer(1);
  server_.calendars["ann-1"] = listing(150, 200);
  EXPECT_TRUE(sync->sync_now("ann-1"));
  EXPECT_TRUE(account("ann-1").sync_error.empty());

  server_.calendars["ann-1"] = listing(0, 2000);
  auto failed = sync->sync_now("ann-1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, FailureKind::TooMany);
  auto calendars = store_->remote_calendars("ann-1");
  ASSERT_TRUE(calendars);
  EXPECT_EQ(calendars->size(), storage::kMaxCalendarsPerAccount);
  EXPECT_TRUE(std::ranges::any_of(*calendars, [](const auto &c) { return c.calendar_id == "c199"; }));
  EXPECT_EQ(account("ann-1").sync_error, texts::too_many_calendars("ann-1@example.net"));
}

TEST_F(SyncerTest, AUserConnectsAtMostTheCapOfAccounts) {
  for (std::size_t i = 0; i < storage::kMaxRemoteAccountsPerUser; ++i) {
    ASSERT_TRUE(add_account("ann", "ann-" + std::to_string(i)));
  }
  EXPECT_FALSE(add_account("ann", "ann-one-more"));
  EXPECT_TRUE(add_account("ann", "ann-0")) << "connecting one again is not one more";
  EXPECT_TRUE(add_account("bob", "bob-1")) << "the cap is each user's";
}

// The server is asked without the account's lock; a write of ours that
// lands meanwhile is not overwritten by the older answer, and the calendar
// keeps its tokens so the next sync asks again.
TEST_F(SyncerTest, ASyncLeavesAloneWhatAWriteChangedWhileTheServerWasAsked) {
  ASSERT_TRUE(add_account("ann", "ann-1"));
  auto sync = syncer(1);
  server_.calendars["ann-1"] = listing(0, 1);
  const std::string url = "home/c0/a.ics";
  auto ics = [](const std::string &title) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:a@test\r\n"
           "DTSTAMP:20260101T000000Z\r\nDTSTART:20261014T090000Z\r\nDTEND:20261014T100000Z\r\nSUMMARY:" +
           title + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  };
  server_.changes = [&](const std::string &, const RemoteCalendarInfo &, const std::vector<KnownResource> &) {
    return CalendarChanges{{{url, "\"1\"", ics("First")}}, {}, "token-1"};
  };
  ASSERT_TRUE(sync->sync_now("ann-1"));
  {
    auto calendars = store_->remote_calendars("ann-1");
    ASSERT_TRUE(calendars);
    ASSERT_EQ(calendars->front().sync_token, "token-1");
  }

  bool lock_free = false;
  server_.changes = [&](const std::string &, const RemoteCalendarInfo &, const std::vector<KnownResource> &) {
    std::unique_lock lock(sync->account_lock("ann-1"), std::try_to_lock);
    lock_free = lock.owns_lock();
    // Our own write, as the write path leaves the store after the server took it.
    EXPECT_TRUE(store_->save_resource("ann-1", "c0", {url, "a@test", "\"ours\"", false}));
    return CalendarChanges{{{url, "\"2\"", ics("Older answer")}}, {}, "token-2"};
  };
  ASSERT_TRUE(sync->sync_now("ann-1"));
  EXPECT_TRUE(lock_free);
  auto resources = store_->remote_resources("ann-1", "c0");
  ASSERT_TRUE(resources);
  ASSERT_EQ(resources->size(), 1u);
  EXPECT_EQ(resources->front().etag, "\"ours\"");
  auto calendars = store_->remote_calendars("ann-1");
  ASSERT_TRUE(calendars);
  EXPECT_EQ(calendars->front().sync_token, "token-1");
}

// Past its deadline a sync asks nothing more: no calendar's changes after
// the listing, and the feed says why.
TEST_F(SyncerTest, ASyncPastItsDeadlineAsksNoMore) {
  ASSERT_TRUE(add_account("ann", "ann-1"));
  server_.calendars["ann-1"] = listing(0, 3);
  int asked = 0;
  server_.changes = [&](const std::string &, const RemoteCalendarInfo &, const std::vector<KnownResource> &) {
    ++asked;
    return CalendarChanges{{}, {}, "token"};
  };
  auto failed = syncer(1, 0s)->sync_now("ann-1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, FailureKind::TimedOut);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(account("ann-1").sync_error, texts::sync_timed_out("ann-1@example.net"));
  EXPECT_EQ(account("ann-1").sync_running, 0);

  EXPECT_TRUE(syncer(1)->sync_now("ann-1"));
  EXPECT_EQ(asked, 3);
}

// A login the server no longer takes is told in the feed by the server the
// user chose: Apple's wording only for iCloud, the host (and port) as typed
// for any other CalDAV server, Google's for Google.
TEST_F(SyncerTest, ARefusedLoginIsToldByTheAccountsServer) {
  struct Case {
    std::string server_url;
    std::string provider;
    std::string sentence; // for the account's address
  };
  const std::string kAgain = ". Remove the account and connect it again.";
  const std::vector<Case> cases = {
      {"https://caldav.icloud.com", "caldav", "Apple Calendar no longer accepts the app-specific password for "},
      {"https://caldav.icloud.com:443/", "caldav", "Apple Calendar no longer accepts the app-specific password for "},
      {"https://p07-caldav.icloud.com/1/", "caldav", "Apple Calendar no longer accepts the app-specific password for "},
      {"http://127.0.0.1:5232/", "caldav", "127.0.0.1:5232 no longer accepts the user name and password of "},
      {"https://cloud.example.org/remote.php/dav", "caldav",
       "cloud.example.org no longer accepts the user name and password of "},
      {"https://caldav.icloud.com.evil.example/", "caldav",
       "caldav.icloud.com.evil.example no longer accepts the user name and password of "},
      {"https://caldav.icloud.com:8443/", "caldav",
       "caldav.icloud.com:8443 no longer accepts the user name and password of "},
      {"https://www.googleapis.com/calendar/v3", "google", "Google needs you to reconnect "},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.server_url);
    const std::string id = "ann-" + std::to_string(i);
    ASSERT_TRUE(add_account("ann", id, c.server_url, c.provider));
    server_.refused.insert(id);
    auto failed = syncer(1)->sync_now(id);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, FailureKind::Unauthorized);
    const auto tail = c.provider == "google" ? ". Choose Add account and sign in to it again." : kAgain;
    EXPECT_EQ(account(id).sync_error, c.sentence + id + "@example.net" + tail);
  }
}

// A discovery that doesn't answer in time gives its caller nothing, goes
// on on its own thread, and is joined when the syncer stops.
TEST_F(SyncerTest, ADiscoveryPastItsWaitLeavesItsCaller) {
  Gate stall;
  server_.on_discover = [&] {
    server_.journal.add("discovering");
    stall.wait();
    server_.journal.add("discovered");
  };
  auto sync = syncer(1);
  storage::RemoteAccount account{.account_id = "ann-new",
                                 .user_id = "ann",
                                 .email = "ann@example.net",
                                 .provider = "caldav",
                                 .server_url = "https://slow.example.net/",
                                 .username = "ann",
                                 .sealed_secret = auth::crypto::seal(kSealKey, "secret"),
                                 .home_url = {},
                                 .synced_at = 0,
                                 .sync_error = {}};
  EXPECT_FALSE(sync->discover(account, 50ms));
  EXPECT_TRUE(server_.journal.wait_for("discovering"));
  EXPECT_FALSE(server_.journal.has("discovered"));
  stall.open();
  sync->stop();
  EXPECT_TRUE(server_.journal.has("discovered"));

  server_.on_discover = nullptr;
  auto found = syncer(1)->discover(account, 10s);
  ASSERT_TRUE(found);
  ASSERT_FALSE(failure_of(*found));
  EXPECT_EQ(std::get<Discovery>(*found).home_url, "home/");
}

// A first sync that outlasts its wait leaves its caller and ends on its
// own, recorded as any sync.
TEST_F(SyncerTest, AFirstSyncPastItsWaitGoesOnAfterTheCallerLeaves) {
  ASSERT_TRUE(add_account("ann", "ann-1"));
  Gate stall;
  server_.on_calendars["ann-1"] = [&] { stall.wait(); };
  auto sync = syncer(1);
  EXPECT_FALSE(sync->sync_within("ann-1", 50ms));
  EXPECT_TRUE(server_.journal.wait_for("start ann-1"));
  EXPECT_FALSE(server_.journal.has("end ann-1"));
  stall.open();
  sync->stop();
  EXPECT_TRUE(server_.journal.has("end ann-1"));
  EXPECT_GT(account("ann-1").synced_at, 0);
  EXPECT_EQ(account("ann-1").sync_running, 0);

  server_.on_calendars.clear();
  EXPECT_TRUE(syncer(1)->sync_within("ann-1", 10s));
}

// A change reaches the server while a sync of the same account is asking
// it: the sync doesn't hold the account meanwhile. A change that can't have
// the account within its deadline gives up with its sentence.
TEST_F(SyncerTest, AWriteWaitsForNoSyncAndForTheAccountOnlyUntilItsDeadline) {
  ASSERT_TRUE(add_account("ann", "ann-1"));
  server_.calendars["ann-1"] = listing(0, 1);
  auto sync = syncer(1, 120s, 1s);
  ASSERT_TRUE(sync->sync_now("ann-1"));
  Gate stall;
  server_.changes = [&](const std::string &, const RemoteCalendarInfo &, const std::vector<KnownResource> &) {
    server_.journal.add("asking");
    stall.wait();
    server_.journal.add("answered");
    return CalendarChanges{{}, {}, "token"};
  };
  auto journal = storage::SqliteRemoteJournal::open(temp_.path() / storage::kDatabaseFileName);
  ASSERT_TRUE(journal);
  RemoteWritingStore writes(*store_, *store_, **journal, *sync);
  auto lunch = [](const std::string &id) {
    calendar::EventRecord e;
    e.id = id;
    e.uid = id;
    e.title = "Lunch";
    e.start = "2026-10-14T12:00:00";
    e.end = "2026-10-14T13:00:00";
    e.zone = "Europe/Berlin";
    return e;
  };
  std::thread syncing([&] { (void)sync->sync_now("ann-1"); });
  ASSERT_TRUE(server_.journal.wait_for("asking"));
  auto written = writes.write_events("ann", "ann-1", "c0", storage::EventWrite{{}, {lunch("e1")}, {}});
  EXPECT_TRUE(server_.journal.has("put ann-1"));
  EXPECT_FALSE(server_.journal.has("answered"));
  stall.open();
  syncing.join();
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, storage::WriteOutcome::Written);

  std::unique_lock held(sync->account_lock("ann-1"));
  auto refused = writes.write_events("ann", "ann-1", "c0", storage::EventWrite{{}, {lunch("e2")}, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, texts::kAccountBusy);
}

} // namespace
} // namespace plumdial::connections
