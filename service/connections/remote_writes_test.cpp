// Writes to a remote calendar against a scripted server that can lose an
// answer after storing the write, or be down: the order a split is written
// in, a lost answer settled by reading back, and a change kept for later.
// The same faults against a real CalDAV server: testing/caldav_faults_test.py.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>

#include "auth/crypto.hpp"
#include "connections/ics_export.hpp"
#include "connections/remote_writes.hpp"
#include "connections/texts.hpp"
#include "storage/sqlite_remote_journal.hpp"
#include "storage/sqlite_store.hpp"
#include "testing/support.hpp"

namespace plumdial::connections {
namespace {

// The trailing slash is needed: put() joins this, the resource name and .ics with nothing in
// between.
constexpr std::string_view kCalendarUrl = "https://dav.example/u/office/";
constexpr std::string_view kSeriesUrl = "https://dav.example/u/office/series.ics";

// The server's side: what it holds, every write it was sent, in order.
struct ScriptedServer {
  std::map<std::string, FetchedResource> held;
  // Grows only when a write is accepted. A put or remove that meets a server that is down, or an
  // etag that doesn't match, returns before it is added.
  std::vector<std::string> writes;
  bool down = false;
  int answers_to_lose = 0;             // writes stored, then answered with nothing
  std::function<void()> before_answer; // runs once a write is stored, before it is answered
  // One counter for all resources and never reset, so no etag comes back after a rewrite; the
  // series stored in SetUp gets 1, in quotes.
  int etags = 0;

  std::string stored(const std::string &url, const std::string &ics) {
    held[url] = {url, "\"" + std::to_string(++etags) + "\"", ics};
    return held[url].etag;
  }
};

class ScriptedConnector final : public Connector {
public:
  explicit ScriptedConnector(ScriptedServer &server) : server_(server) {}
  Outcome<Discovery> discover() override { return Failure{FailureKind::Refused, "not scripted"}; }
  // sync_account asks for the calendars first and returns this failure before it touches the
  // store, so it can't change the mirrored rows under a test.
  Outcome<std::vector<RemoteCalendarInfo>> calendars(const std::string &) override {
    return Failure{FailureKind::Refused, "not scripted"};
  }
  Outcome<CalendarChanges> changes(const RemoteCalendarInfo &, const RemoteCalendarInfo &,
                                   const std::vector<KnownResource> &) override {
    return Failure{FailureKind::Refused, "not scripted"};
  }
  Outcome<Written> put(const std::string &calendar_url, const std::optional<KnownResource> &existing,
                       const std::string &name, const std::string &ics) override {
    if (server_.down) return Failure{FailureKind::Unreachable, "down"};
    const std::string url = existing ? existing->url : calendar_url + name + ".ics";
    auto found = server_.held.find(url);
    // With a known resource this acts as If-Match: a missing URL or another etag conflicts.
    // Without one it acts as If-None-Match: *, so creating n-test twice conflicts the second time.
    if (existing ? found == server_.held.end() || found->second.etag != existing->etag : found != server_.held.end()) {
      return Failure{FailureKind::Conflict, "412"};
    }
    server_.writes.push_back("PUT " + url);
    const auto etag = server_.stored(url, ics);
    // By now the write is in held and in writes, so a hook that blocks leaves a write the server
    // has taken but not answered.
    if (server_.before_answer) server_.before_answer();
    if (server_.answers_to_lose > 0) {
      --server_.answers_to_lose;
      // The same failure kind as a server that is down. The caller can't tell from it whether the
      // write was stored and has to read the resource to find out.
      return Failure{FailureKind::Unreachable, "the answer was lost"};
    }
    return Written{url, etag, std::nullopt};
  }
  Outcome<std::monostate> remove(const KnownResource &existing) override {
    if (server_.down) return Failure{FailureKind::Unreachable, "down"};
    auto found = server_.held.find(existing.url);
    if (found == server_.held.end() || found->second.etag != existing.etag)
      return Failure{FailureKind::Conflict, "412"};
    server_.writes.push_back("DELETE " + existing.url);
    server_.held.erase(found);
    return std::monostate{};
  }
  // A URL the server doesn't hold is a successful, empty answer, distinct from Unreachable. Lost
  // answers don't affect reads, so one made right after a lost put shows what was stored.
  Outcome<std::optional<FetchedResource>> read(const std::string &url) override {
    if (server_.down) return Failure{FailureKind::Unreachable, "down"};
    auto found = server_.held.find(url);
    if (found == server_.held.end()) return std::optional<FetchedResource>{};
    return std::optional<FetchedResource>{found->second};
  }

private:
  ScriptedServer &server_;
};

calendar::EventRecord row(std::string uid, std::string title, std::string rrule) {
  calendar::EventRecord e;
  // Built before uid is moved from below; after the move its content is unspecified.
  e.id = uid + "-id";
  e.uid = std::move(uid);
  e.title = std::move(title);
  e.start = "2026-09-28T09:30:00";
  e.end = "2026-09-28T10:00:00";
  e.zone = "Europe/Berlin";
  e.rrule = std::move(rrule);
  return e;
}

class RemoteWritesTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto file = temp_.path() / storage::kDatabaseFileName;
    auto opened = storage::SqliteStore::open(file);
    ASSERT_TRUE(opened) << opened.error().message;
    store_ = std::move(*opened);
    ASSERT_TRUE(*store_->create_user(
        storage::UserRecord{"u1", "u1@example.com", "$argon2id$stub", "{}", 100, std::nullopt, 100, 100}));
    auto saved = store_->save_remote_account(
        storage::RemoteAccount{"apple:a1", "u1", "ann@icloud.example", "caldav", "https://dav.example",
                               "ann@icloud.example", auth::crypto::seal(key_, "pw"), "https://dav.example/u/", 0, ""},
        100);
    ASSERT_TRUE(saved);
    account_ = *saved;
    ASSERT_TRUE(store_->save_remote_calendar(
        account_, storage::RemoteCalendar{"office", std::string(kCalendarUrl), "Office", "", "writer", {}, {}}));
    auto journal = storage::SqliteRemoteJournal::open(file);
    ASSERT_TRUE(journal);
    journal_ = std::move(*journal);
    syncer_ = std::make_unique<Syncer>(
        *store_, key_,
        [this](const storage::RemoteAccount &, const std::string &) {
          // Each connector is new but refers to the one server_, so etags and held resources carry
          // over from call to call.
          return std::make_unique<ScriptedConnector>(server_);
        },
        SyncSettings{});
    writes_ = std::make_unique<RemoteWritingStore>(*store_, *store_, *journal_, *syncer_);

    // A weekly series the mirror and the server agree on.
    const auto series = row("s@test", "Standup", "FREQ=WEEKLY;COUNT=10");
    // The mirror records the very etag the server handed out; with any other, the first write to
    // the series would meet a 412.
    const auto etag = server_.stored(std::string(kSeriesUrl), write_ics({series}));
    ASSERT_TRUE(store_->mirror_resource(account_, "office", {std::string(kSeriesUrl), "s@test", etag}, {series}));
  }

  calendar::EventRecord mirrored(const std::string &uid) {
    auto rows = store_->events_with_uid("u1", account_, "office", uid);
    EXPECT_TRUE(rows && rows->size() == 1);
    return rows && !rows->empty() ? rows->front() : calendar::EventRecord{};
  }

  std::size_t waiting() {
    auto entries = journal_->entries(account_);
    EXPECT_TRUE(entries);
    return entries ? entries->size() : 0;
  }

  std::string key_ = std::string(auth::crypto::kSealKeyBytes, 'k');
  plumdial::testing::TempDir temp_;
  // Destroyed in reverse order: writes_ holds references to the store, the journal and the syncer,
  // so it has to be declared after them.
  std::unique_ptr<storage::SqliteStore> store_;
  std::unique_ptr<storage::SqliteRemoteJournal> journal_;
  std::unique_ptr<Syncer> syncer_;
  std::unique_ptr<RemoteWritingStore> writes_;
  ScriptedServer server_;
  std::string account_;
};

// "This and following": the old series cut short, a new one from there on.
storage::EventWrite split(const calendar::EventRecord &old) {
  auto cut = old;
  // Four weekly occurrences from 28 September end on 19 October; the new series takes over on 26
  // October with six, which keeps the ten of the original.
  cut.rrule = "FREQ=WEEKLY;COUNT=4";
  auto later = row("n-test", "Standup (later)", "FREQ=WEEKLY;COUNT=6");
  later.start = "2026-10-26T09:30:00";
  later.end = "2026-10-26T10:00:00";
  // The id and version name the row the change was made from. The cut series is listed first,
  // though the new one has to be sent first, so the sending order can't simply follow this list.
  return {{{old.id, old.version}}, {cut, later}, {}};
}

TEST_F(RemoteWritesTest, ASplitWritesTheNewSeriesBeforeCuttingTheOldOne) {
  auto written = writes_->write_events("u1", account_, "office", split(mirrored("s@test")));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, storage::WriteOutcome::Written);
  ASSERT_EQ(server_.writes.size(), 2u);
  EXPECT_EQ(server_.writes[0], "PUT " + std::string(kCalendarUrl) + "n-test.ics");
  EXPECT_EQ(server_.writes[1], "PUT " + std::string(kSeriesUrl));
  EXPECT_EQ(waiting(), 0u);
}

// The window waits for a write up to the write deadline; one the server has
// taken but not answered by then goes on, and reaches the mirror once answered.
TEST_F(RemoteWritesTest, AWriteSentButUnansweredAtItsDeadlineGoesOnWithoutTheWindow) {
  // writes_ refers to the old syncer, so it goes before that is replaced.
  writes_.reset();
  syncer_ = std::make_unique<Syncer>(
      *store_, key_,
      [this](const storage::RemoteAccount &, const std::string &) {
        return std::make_unique<ScriptedConnector>(server_);
      },
      SyncSettings{.write_deadline = std::chrono::seconds{1}});
  writes_ = std::make_unique<RemoteWritingStore>(*store_, *store_, *journal_, *syncer_);
  std::promise<void> answer;
  // std::function needs a copyable callable, hence a shared_future: a plain future can only be
  // moved.
  server_.before_answer = [answered = answer.get_future().share()] { answered.wait(); };

  auto written = writes_->write_events("u1", account_, "office", {{}, {row("late-test", "Late", "")}, {}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, texts::kChangeStillSending);
  // Has to come before the reset: the destructor waits for the write, and the write waits in
  // before_answer for this promise.
  answer.set_value();
  writes_.reset(); // waits for the write that outlived its window
  EXPECT_EQ(server_.writes, std::vector<std::string>{"PUT " + std::string(kCalendarUrl) + "late-test.ics"});
  EXPECT_EQ(mirrored("late-test").title, "Late");
  EXPECT_EQ(waiting(), 0u);
}

TEST_F(RemoteWritesTest, AWriteWhoseAnswerIsLostIsReadBackAndCountsAsDone) {
  // One for each put of the split; reading back doesn't use any up.
  server_.answers_to_lose = 2;
  auto written = writes_->write_events("u1", account_, "office", split(mirrored("s@test")));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, storage::WriteOutcome::Written);
  EXPECT_EQ(server_.writes.size(), 2u); // each sent once
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(mirrored("s@test").rrule, "FREQ=WEEKLY;COUNT=4");
  // The records name the etags the server holds, so the next write is guarded by them.
  auto records = store_->remote_resources(account_, "office");
  ASSERT_TRUE(records);
  // SetUp used etag 1, the new series got 2 and the cut one 3. A record still saying 1 would make
  // the next write of the series conflict.
  for (const auto &r : *records) EXPECT_EQ(r.etag, server_.held.at(r.url).etag) << r.url;
}

TEST_F(RemoteWritesTest, AChangeTheServerCantTakeNowIsShownAtOnceAndSentWhenItAnswers) {
  server_.down = true;
  auto written = writes_->write_events("u1", account_, "office", split(mirrored("s@test")));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, storage::WriteOutcome::Written);
  EXPECT_EQ(mirrored("s@test").rrule, "FREQ=WEEKLY;COUNT=4");
  EXPECT_EQ(mirrored("n-test").title, "Standup (later)");
  // One journal entry for the whole change, although it touches two resources.
  EXPECT_EQ(waiting(), 1u);
  const auto errors = writes_->feed_errors("u1", {});
  EXPECT_EQ(errors, std::vector<std::string>{"dav.example can’t be reached; 1 change will be sent when it can."});

  // A second change of the same series waits behind the first.
  auto again = mirrored("s@test");
  again.title = "Standup (renamed)";
  written = writes_->write_events("u1", account_, "office", {{{again.id, again.version}}, {again}, {}});
  ASSERT_TRUE(written);
  EXPECT_EQ(waiting(), 2u);
  EXPECT_TRUE(server_.writes.empty());

  server_.down = false;
  auto accounts = store_->remote_accounts("u1");
  ASSERT_TRUE(accounts);
  const auto *account = &accounts->back();
  ScriptedConnector connector(server_);
  EXPECT_TRUE(writes_->send_waiting(*account, connector));
  EXPECT_EQ(waiting(), 0u);
  // Two puts for the split and one for the rename. The rename's put has to carry the etag the cut
  // just got, 3, not the 1 the series had when the rename was made, or the server would answer
  // 412.
  ASSERT_EQ(server_.writes.size(), 3u);
  EXPECT_EQ(server_.writes[0], "PUT " + std::string(kCalendarUrl) + "n-test.ics");
  EXPECT_NE(server_.held.at(std::string(kSeriesUrl)).ics.find("SUMMARY:Standup (renamed)"), std::string::npos);
  EXPECT_NE(server_.held.at(std::string(kSeriesUrl)).ics.find("COUNT=4"), std::string::npos);
  EXPECT_TRUE(writes_->feed_errors("u1", {}).empty());
}

} // namespace
} // namespace plumdial::connections
