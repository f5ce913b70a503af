// The Linux scheduler against a real notification server on a private session bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "messages.hpp"
#include "notifications_linux.hpp"
#include "pending_store.hpp"
#include "test_session.hpp"

namespace plumdial::notifications {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::RecordingServer;
using testing::TemporaryDirectory;

// Generous: these bound waits for things that happen within a few seconds.
constexpr auto arrival_timeout = 15s;

// Reads CLOCK_REALTIME because the scheduler's timer and due checks use that clock, so fire times
// built from it line up with the scheduler's own.
double wall_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Keeps the order of the input, which lets tests pass reminders out of time order on purpose.
std::string reminders_json(const std::vector<Reminder> &reminders) {
  json list = json::array();
  for (const auto &r : reminders)
    list.push_back({{"id", r.id}, {"title", r.title}, {"body", r.body}, {"fireAt", r.fire_at}});
  return list.dump();
}

// Polls every 20 ms and tests `done` before the deadline, so a condition that turns true during
// the last sleep still counts. It does not run the main context, so an activation queued there
// stays queued while this waits.
bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds timeout = arrival_timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A record without a summary yields an empty string instead of being skipped, so index i here
// still matches records[i].
std::vector<std::string> summaries(const std::vector<json> &records) {
  std::vector<std::string> out;
  for (const auto &record : records) out.push_back(record.value("summary", ""));
  return out;
}

// Every test's SetUp asks for the bus, but it is stopped once, after the last test. GIO shares one
// session connection within the process, and the process-wide scheduler is never destroyed, so the
// bus has to outlive single tests.
class PrivateBusEnvironment : public ::testing::Environment {
public:
  void TearDown() override { testing::stop_private_session_bus(); }
};
// The variable exists so that registration happens during static initialisation, before the tests
// run. GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] auto *const private_bus = ::testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);

class NotificationsScheduler : public ::testing::Test {
protected:
  // The order matters: the server needs the bus to be up and the directory to exist for its record
  // file. These helpers answer an empty string on success, and a failed assertion here keeps the
  // test body from running.
  void SetUp() override {
    ASSERT_EQ(testing::start_private_session_bus(), "");
    ASSERT_NE(dir_.path(), "");
    server_ = std::make_unique<RecordingServer>(dir_.path() + "/notify.jsonl");
    ASSERT_EQ(server_->start(), "");
  }

  std::string state_home() const { return dir_.path() + "/state"; }
  // Goes through the same function as venna_notifications_init, so once XDG_STATE_HOME is set to
  // state_home() the process-wide scheduler and this fixture name the same file.
  std::string pending_file() const { return pending_file_path(state_home().c_str(), "/nonexistent"); }

  // Reads the file, not the scheduler's memory, so it shows what a restart would find. A load
  // error is not reported, so an empty result alone does not prove that the file exists.
  std::vector<std::string> saved_identifiers() const {
    std::vector<std::string> identifiers;
    for (const auto &stored : load_pending_file(pending_file()).reminders) identifiers.push_back(stored.identifier);
    return identifiers;
  }

  // Waits for the notification with this summary; answers all records seen by then.
  std::vector<json> wait_for_summary(const std::string &summary) const {
    std::vector<json> records;
    // The outcome is dropped on purpose: after a timeout the caller gets the last records read,
    // and its own assertion then shows what did arrive.
    wait_until([&] {
      records = server_->records();
      return std::ranges::count(summaries(records), summary) > 0;
    });
    return records;
  }

  // Declared before the server so that it is destroyed after it, since the server's record file
  // lies inside this directory.
  TemporaryDirectory dir_;
  std::unique_ptr<RecordingServer> server_;
};

TEST_F(NotificationsScheduler, DeliversEachReminderAtItsTime) {
  ReminderScheduler scheduler(pending_file());
  const double start = wall_now();
  const Reminder review{"evt-1:10", "Design review", "Mon, Jan 5, 9:30 AM\nRoom 4", start + 2.0};
  // Half a second ahead is closer than the scheduler's one-second minimum, so this becomes due
  // about a second after the sync. It is still ahead of the review at start + 2, although the
  // review comes first in the input.
  const Reminder standup{"evt-2:0", "Standup", "Mon, Jan 5, 9:00 AM", start + 0.5};

  const SyncReport report = scheduler.sync(reminders_json({review, standup}));
  EXPECT_EQ(report.answer.status, "granted");
  EXPECT_EQ(report.answer.scheduled, 2u);

  const auto records = wait_for_summary("Design review");
  ASSERT_EQ(summaries(records), (std::vector<std::string>{"Standup", "Design review"}));
  EXPECT_GE(records[0]["receivedAt"].get<double>(), start + 1.0) << "never sooner than a second after the sync";
  EXPECT_GE(records[1]["receivedAt"].get<double>(), review.fire_at) << "not before its time";
  EXPECT_EQ(records[0]["body"], standup.body);
  const json expected_fields = {
      {"app_name", "Plumdial"},
      {"replaces_id", 0},
      {"app_icon", "app.plumdial.desktop"},
      {"summary", "Design review"},
      {"body", "Mon, Jan 5, 9:30 AM\nRoom 4"},
      {"actions", {"default", "Open Plumdial"}},
      {"hints", {{"sound-name", "message-new-instant"}, {"desktop-entry", "app.plumdial.desktop"}, {"urgency", 1}}},
      {"expire_timeout", -1},
  };
  // Compares just the listed keys, since a record also carries values that differ from run to run,
  // such as its id and receivedAt.
  for (const auto &[key, value] : expected_fields.items()) EXPECT_EQ(records[1][key], value) << key;

  // Has to wait: on_timer sends the notifications first and rewrites the file afterwards, so the
  // server can have a record while the file still lists the reminder.
  EXPECT_TRUE(wait_until([&] { return saved_identifiers().empty(); })) << "delivered reminders leave the saved set";
}

TEST_F(NotificationsScheduler, KeepsTheSoonest64Of100) {
  ReminderScheduler scheduler(pending_file());
  const double start = wall_now();
  std::vector<Reminder> reminders;
  // Counts down so that the soonest events come last in the input. Taking the first 64 entries
  // would keep events 99 to 36 instead of 0 to 63.
  for (int i = 99; i >= 0; --i)
    reminders.push_back({"evt-" + std::to_string(i) + ":5", "Event " + std::to_string(i), "", start + 3600 + 60.0 * i});

  const SyncReport report = scheduler.sync(reminders_json(reminders));

  EXPECT_EQ(report.answer.status, "granted");
  EXPECT_EQ(report.answer.scheduled, 64u);
  EXPECT_EQ(report.changes, (SyncChanges{.added = 64}));
  std::vector<std::string> expected;
  for (int i = 0; i < 64; ++i) expected.push_back("venna.reminder.evt-" + std::to_string(i) + ":5");
  // The saved identifiers come back in string order, not numeric order: "evt-10:5" sorts before
  // "evt-1:5" because '0' is less than ':'.
  std::ranges::sort(expected);
  EXPECT_EQ(saved_identifiers(), expected);
}

TEST_F(NotificationsScheduler, ResyncKeepsUnchangedReplacesChangedAndRemovesDropped) {
  ReminderScheduler scheduler(pending_file());
  const double start = wall_now();
  const Reminder cancelled{"c:0", "Cancelled call", "9:00 AM", start + 1.6};
  const Reminder review{"a:10", "Review", "9:30 AM", start + 1.8};
  const Reminder moved_room{"a:10", "Review", "9:30 AM\nRoom 4", start + 1.8};
  const Reminder lunch{"b:0", "Lunch", "12:00 PM", start + 2.2};

  EXPECT_EQ(scheduler.sync(reminders_json({review, lunch, cancelled})).changes, (SyncChanges{.added = 3}));
  const SyncReport same = scheduler.sync(reminders_json({lunch, cancelled, review}));
  EXPECT_EQ(same.changes, (SyncChanges{.kept = 3}));
  EXPECT_EQ(same.answer.scheduled, 3u);
  // Against the three pending reminders, a:10 has the same id and time but a new body (replaced),
  // b:0 is identical (kept) and c:0 is missing from the list (removed).
  const SyncReport changed = scheduler.sync(reminders_json({moved_room, lunch}));
  EXPECT_EQ(changed.changes, (SyncChanges{.replaced = 1, .removed = 1, .kept = 1}));
  EXPECT_EQ(changed.answer.scheduled, 2u);

  // Lunch is due last: once it is there, anything due before it would be there too.
  const auto records = wait_for_summary("Lunch");
  ASSERT_EQ(summaries(records), (std::vector<std::string>{"Review", "Lunch"}));
  EXPECT_EQ(records[0]["body"], "9:30 AM\nRoom 4");
}

TEST_F(NotificationsScheduler, InvalidInputChangesNothing) {
  ReminderScheduler scheduler(pending_file());
  scheduler.sync(reminders_json({{"a:0", "Standup", "9:00 AM", wall_now() + 600}}));

  // Well-formed JSON, but an object where an array is expected. run_sync returns as soon as
  // parsing fails, before it asks the server or touches the pending set.
  const SyncReport report = scheduler.sync(R"({"reminders":[]})");

  EXPECT_EQ(json::parse(answer_json(report.answer)),
            (json{{"status", "error"}, {"scheduled", 0}, {"error", "Invalid reminders"}}));
  EXPECT_EQ(saved_identifiers(), std::vector<std::string>{"venna.reminder.a:0"});
}

TEST_F(NotificationsScheduler, WithoutANotificationServerAnswersErrorAndKeepsNothingPending) {
  ReminderScheduler scheduler(pending_file());
  const auto list = reminders_json({{"a:0", "Standup", "9:00 AM", wall_now() + 600}});
  ASSERT_EQ(scheduler.sync(list).answer.scheduled, 1u);
  ASSERT_TRUE(server_->stop()) << "the server exits cleanly on SIGTERM";

  const SyncReport report = scheduler.sync(list);

  EXPECT_EQ(json::parse(answer_json(report.answer)),
            (json{{"status", "error"}, {"scheduled", 0}, {"error", messages::notifications_unavailable}}));
  // The sync answers an error and still changes state: without a server the desired set is empty,
  // so the pending reminder is removed and the file saved. A query that timed out would have left
  // both alone.
  EXPECT_EQ(report.changes, (SyncChanges{.removed = 1}));
  EXPECT_EQ(saved_identifiers(), std::vector<std::string>{});

  ASSERT_EQ(server_->start(), "");
  EXPECT_EQ(scheduler.sync(list).answer.status, "granted") << "a server that is back counts again";
}

TEST_F(NotificationsScheduler, RestartRearmsTheSavedReminders) {
  const double start = wall_now();
  {
    // The inner scope matters: the destructor joins the scheduler thread and closes the timer, so
    // the first instance can no longer deliver "Standup" when the second one arms it from the
    // file.
    ReminderScheduler first(pending_file());
    first.sync(reminders_json({{"soon:0", "Standup", "9:00 AM", start + 2.0}, {"later:0", "Later", "", start + 600}}));
  } // stopped before anything was due

  ReminderScheduler second(pending_file());
  const auto records = wait_for_summary("Standup");
  ASSERT_EQ(summaries(records), std::vector<std::string>{"Standup"});
  EXPECT_GE(records[0]["receivedAt"].get<double>(), start + 2.0);
  EXPECT_TRUE(wait_until([&] { return saved_identifiers() == std::vector<std::string>{"venna.reminder.later:0"}; }));
}

TEST_F(NotificationsScheduler, RestartDropsRemindersThatPassedWhileStopped) {
  const double start = wall_now();
  // One entry is overdue and one lacks the "venna.reminder." prefix. The foreign one is due at
  // start + 1.2, before "Next" at start + 1.5, so if it were wrongly kept it would already be
  // among the records when "Next" arrives.
  PendingSet saved = {
      {"venna.reminder.missed:0", {"Missed", "", start - 30, start - 30}},
      {"venna.reminder.next:0", {"Next", "", start + 1.5, start + 1.5}},
      {"other.app.reminder", {"Not ours", "", start + 1.2, start + 1.2}},
  };
  ASSERT_EQ(save_pending_file(pending_file(), encode_pending(saved)), "");

  ReminderScheduler scheduler(pending_file());
  // No wait is needed: the constructor saves before it returns when restoring changes the number
  // of reminders, here from three to one.
  EXPECT_EQ(saved_identifiers(), std::vector<std::string>{"venna.reminder.next:0"}) << "rewritten at start";

  const auto records = wait_for_summary("Next");
  EXPECT_EQ(summaries(records), std::vector<std::string>{"Next"});
}

TEST_F(NotificationsScheduler, DamagedSavedFileStartsEmpty) {
  // Cut off in the middle of an entry, so it cannot be parsed. The constructor logs the load error
  // and carries on, and the sync below then counts its reminder as added.
  ASSERT_EQ(save_pending_file(pending_file(), "{\"version\":1,\"reminders\":[{\"identifier\""), "");

  ReminderScheduler scheduler(pending_file());
  const SyncReport report = scheduler.sync(reminders_json({{"a:0", "Standup", "", wall_now() + 600}}));

  EXPECT_EQ(report.answer.status, "granted");
  EXPECT_EQ(report.changes, (SyncChanges{.added = 1}));
  EXPECT_EQ(saved_identifiers(), std::vector<std::string>{"venna.reminder.a:0"});
}

struct Activations {
  std::thread::id main_thread;
  std::atomic<int> calls{0};
  std::atomic<int> off_main_thread{0};
};

void on_activation(void *data) {
  auto &seen = *static_cast<Activations *>(data);
  // Both checks are needed: the right thread, and that thread owning the default context, as it
  // does while dispatching from it. The miss is counted before `calls`, so whoever sees the call
  // also sees the miss.
  if (std::this_thread::get_id() != seen.main_thread || !g_main_context_is_owner(g_main_context_default()))
    ++seen.off_main_thread;
  ++seen.calls;
}

// Runs the default main context, as the shell's main thread does, until `done` or the timeout.
bool run_main_context_until(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // The iteration below blocks until some source is ready. This 20 ms tick wakes it so that
    // `done` and the deadline are looked at again even when nothing else happens.
    GSource *tick = g_timeout_source_new(20);
    g_source_set_callback(
        tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, g_main_context_default());
    g_main_context_iteration(g_main_context_default(), TRUE);
    // Needed when another source ended the iteration before the tick fired; otherwise unfired
    // ticks would pile up in the context. After a tick has fired, this does nothing.
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return done();
}

// The process-wide functions, as the shell calls them.
TEST_F(NotificationsScheduler, ClickingOurNotificationRunsTheHandlerOnTheMainThread) {
  g_setenv("XDG_STATE_HOME", state_home().c_str(), TRUE);
  Activations seen;
  seen.main_thread = std::this_thread::get_id();
  // Set before init on purpose: with no scheduler yet, the handler is just stored, and init passes
  // it on to the scheduler it creates.
  plumdial_notifications_set_activation_handler(on_activation, &seen);
  venna_notifications_init();
  venna_notifications_init();

  const auto list = reminders_json({{"evt:0", "Standup", "9:00 AM", wall_now() + 0.2}});
  // Sync blocks and is meant for worker threads, so it runs on one here, as its contract asks.
  char *answer = std::async(std::launch::async, [&] { return venna_notifications_sync(list.c_str()); }).get();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(json::parse(answer), (json{{"status", "granted"}, {"scheduled", 1}}));
  venna_notifications_free(answer);

  const auto records = wait_for_summary("Standup");
  ASSERT_EQ(records.size(), 1u);
  const guint32 ours = records[0]["id"].get<guint32>();
  EXPECT_TRUE(wait_until([&] {
    return load_pending_file(pending_file()).reminders.empty() &&
           g_file_test(pending_file().c_str(), G_FILE_TEST_EXISTS);
  })) << "the pending set is kept under XDG_STATE_HOME";

  // Another application's notification is clicked first: it must not reveal our window.
  const guint32 foreign = testing::notify_from_elsewhere("Someone else’s");
  ASSERT_NE(foreign, 0u);
  // This id comes from the same server, so the sender matches and the click is turned down just
  // because the scheduler never recorded the id as its own.
  ASSERT_EQ(server_->invoke_action(foreign, "default"), "");
  ASSERT_EQ(server_->invoke_action(ours, "default"), "");

  EXPECT_TRUE(run_main_context_until([&] { return seen.calls > 0; }, arrival_timeout));
  // A wrongly accepted foreign click was queued before ours; give it every chance to show.
  run_main_context_until([] { return false; }, 300ms);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.off_main_thread, 0);
  // The scheduler lives as long as the process while `seen` is a local, so the handler is cleared
  // before its data pointer would dangle.
  plumdial_notifications_set_activation_handler(nullptr, nullptr);
}

} // namespace
} // namespace plumdial::notifications
