/*
 * Drives the sync decisions from the JSON text to the answer record: parsing, choosing the desired
 * set, arming, and matching the pending set to it. Each stage is tested by itself, mostly with
 * tables of rows, and the apply tests feed desired_reminders straight into apply_sync as a sync
 * would. Time is passed in as offsets from a fixed `now`, so no case waits or reads a clock.
 */
#include "reminder_sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

namespace plumdial::notifications {
namespace {

constexpr double now = 1'767'600'000.0; // 2026-01-05T08:00:00Z

// Puts the identifier and time first, though `fire_at` is the last member. With the default texts,
// two calls with the same id and time give equal records.
Reminder reminder(std::string id, double fire_at, std::string title = "Standup", std::string body = "9:30 AM") {
  return {std::move(id), std::move(title), std::move(body), fire_at};
}

TEST(NotificationsParse, AcceptsOnlyAnArrayOfCompleteRecords) {
  struct Row {
    const char *name;
    std::string json;
    std::optional<std::vector<Reminder>> expected;
  };
  // In the nested row the inner `id` and `fireAt` sit deeper than the record level, so the reader
  // passes over them and the outer values stand. An object under `id` itself is refused, since
  // only unknown keys may hold nested values.
  const std::vector<Row> rows = {
      {"empty list", "[]", std::vector<Reminder>{}},
      {"one record",
       R"([{"id":"abc:10","title":"Standup","body":"Mon, Jan 5, 9:30 AM\nRoom 4","fireAt":1767601800.5}])",
       std::vector<Reminder>{{"abc:10", "Standup", "Mon, Jan 5, 9:30 AM\nRoom 4", 1767601800.5}}},
      {"integer time, extra keys", R"([{"fireAt":1767601800,"body":"","title":"Café ’24","id":"x:0","extra":[1]}])",
       std::vector<Reminder>{{"x:0", "Café ’24", "", 1767601800.0}}},
      {"extra key holding nested values",
       R"([{"id":"a","meta":{"id":5,"list":[1,{"fireAt":null}]},"title":"t","body":"b","fireAt":2}])",
       std::vector<Reminder>{{"a", "t", "b", 2.0}}},
      {"object", R"({"reminders":[]})", std::nullopt},
      {"string", R"("[]")", std::nullopt},
      {"null", "null", std::nullopt},
      {"empty text", "", std::nullopt},
      {"not JSON", "[{]", std::nullopt},
      {"trailing garbage", "[] []", std::nullopt},
      {"element not an object", "[1]", std::nullopt},
      {"element a string", R"(["a"])", std::nullopt},
      {"element an array", "[[]]", std::nullopt},
      {"field holding an object", R"([{"id":{"v":"a"},"title":"t","body":"b","fireAt":1}])", std::nullopt},
      {"missing body", R"([{"id":"a","title":"t","fireAt":1}])", std::nullopt},
      {"title not a string", R"([{"id":"a","title":5,"body":"b","fireAt":1}])", std::nullopt},
      {"time as text", R"([{"id":"a","title":"t","body":"b","fireAt":"1"}])", std::nullopt},
      {"time as boolean", R"([{"id":"a","title":"t","body":"b","fireAt":true}])", std::nullopt},
      {"time overflowing to infinity", R"([{"id":"a","title":"t","body":"b","fireAt":1e400}])", std::nullopt},
      {"invalid UTF-8", "[{\"id\":\"\xff\",\"title\":\"t\",\"body\":\"b\",\"fireAt\":1}]", std::nullopt},
      {"one bad record spoils the list",
       R"([{"id":"a","title":"t","body":"b","fireAt":1},{"id":"b","title":"t","body":null,"fireAt":1}])", std::nullopt},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // An accepted empty list and a refusal are different results: the first asks for no reminders
    // at all, the second gives no list to act on.
    EXPECT_EQ(parse_reminders(row.json), row.expected);
  }
}

TEST(NotificationsDesired, KeepsThe64SoonestOf100) {
  std::vector<Reminder> reminders;
  // e0 fires at `now + 60` and e63 at `now + 3840`; e64 is the first beyond the cap.
  for (int i = 0; i < 100; ++i) reminders.push_back(reminder("e" + std::to_string(i), now + 60.0 * (i + 1)));
  // Shuffled so that the result must come from sorting by time; the fixed seed keeps a failure
  // repeatable.
  std::shuffle(reminders.begin(), reminders.end(), std::mt19937(7));

  const DesiredSet desired = desired_reminders(reminders, now);

  ASSERT_EQ(desired.size(), 64u);
  // With the size already known to be 64, finding these 64 identifiers also proves that no later
  // one got in.
  for (int i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    const auto found = desired.find("venna.reminder.e" + std::to_string(i));
    ASSERT_NE(found, desired.end());
    EXPECT_EQ(found->second.fire_at, now + 60.0 * (i + 1));
  }
}

TEST(NotificationsDesired, WalksInTimeOrderWithTheseRules) {
  struct Row {
    const char *name;
    std::vector<Reminder> input;
    std::map<std::string, Reminder> expected; // by identifier
  };
  std::vector<Reminder> full; // 64 future reminders and, last in time, a second copy of the first
  for (int i = 0; i < 64; ++i) full.push_back(reminder("e" + std::to_string(i), now + 10 + i));
  // The set is full after e63 at `now + 73`, so the walk ends before it reaches this copy and the
  // first e0 stays.
  full.push_back(reminder("e0", now + 500, "Moved"));
  std::map<std::string, Reminder> full_expected;
  for (int i = 0; i < 64; ++i) full_expected["venna.reminder.e" + std::to_string(i)] = full[i];

  std::vector<Reminder> past_and_future; // past ones never take a place among the 64
  // These run from `now` back to `now - 9` and sort ahead of all the future ones, so counting them
  // would cost ten of those their places.
  for (int i = 0; i < 10; ++i) past_and_future.push_back(reminder("old" + std::to_string(i), now - i));
  for (int i = 0; i < 64; ++i) past_and_future.push_back(reminder("new" + std::to_string(i), now + 1 + i));
  std::map<std::string, Reminder> future_only;
  // The first ten places of the input hold the past reminders, hence the offset.
  for (int i = 0; i < 64; ++i) future_only["venna.reminder.new" + std::to_string(i)] = past_and_future[10 + i];

  // The duplicate rows show that sorted order decides, not list order: "Late" is listed first but
  // is walked second, so it overwrites "Early". With equal times the stable sort leaves the list
  // order to decide.
  const std::vector<Row> rows = {
      {"empty", {}, {}},
      {"past and exactly now are skipped, a fraction later is kept",
       {reminder("past", now - 1), reminder("now", now), reminder("soon", now + 0.5)},
       {{"venna.reminder.soon", reminder("soon", now + 0.5)}}},
      {"later duplicate in time order replaces the earlier",
       {reminder("a", now + 200, "Late"), reminder("a", now + 100, "Early")},
       {{"venna.reminder.a", reminder("a", now + 200, "Late")}}},
      {"equal times keep list order, so the last one listed wins",
       {reminder("a", now + 100, "First"), reminder("a", now + 100, "Second")},
       {{"venna.reminder.a", reminder("a", now + 100, "Second")}}},
      {"a duplicate after the set is full does not replace", full, full_expected},
      {"past reminders do not count toward the cap", past_and_future, future_only},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const DesiredSet desired = desired_reminders(row.input, now);
    // DesiredSet has another comparator and so is another type than the expected map; the copy
    // makes the two comparable.
    const std::map<std::string, Reminder> chosen(desired.begin(), desired.end());
    EXPECT_EQ(chosen, row.expected);
  }
}

TEST(NotificationsDesired, TriggerIsNeverSoonerThanOneSecond) {
  struct Row {
    double fire_at;
    double delay;
  };
  // The delay is the larger of the time left and one second: 0.5 s ahead is raised to 1.0, while
  // 1.25 s ahead stays 1.25.
  for (const auto &row : std::vector<Row>{{now + 0.5, 1.0}, {now + 1.0, 1.0}, {now + 1.25, 1.25}, {now + 600, 600}}) {
    SCOPED_TRACE(row.fire_at - now);
    EXPECT_DOUBLE_EQ(trigger_delay(row.fire_at, now), row.delay);
    // `due` is a point in time rather than a delay, so the first row gives `now + 1.0`.
    EXPECT_DOUBLE_EQ(arm(reminder("a", row.fire_at), now).due, now + row.delay);
  }
}

TEST(NotificationsApplySync, KeepsReplacesAndRemovesAgainstThePendingSet) {
  const DesiredSet first = desired_reminders(
      {reminder("a", now + 0.5), reminder("b", now + 60, "Review", "10 AM"), reminder("c", now + 120)}, now);
  PendingSet pending;
  // Counts left out of the braces are zero, so each such comparison also checks that nothing else
  // was counted.
  EXPECT_EQ(apply_sync(pending, first, now), (SyncChanges{.added = 3}));
  EXPECT_DOUBLE_EQ(pending.at("venna.reminder.a").due, now + 1.0);
  const PendingSet after_first = pending;

  // The same list later: nothing is re-armed, so the first triggers stay.
  EXPECT_EQ(apply_sync(pending,
                       desired_reminders({reminder("c", now + 120), reminder("a", now + 0.5),
                                          reminder("b", now + 60, "Review", "10 AM")},
                                         now + 0.2),
                       now + 0.2),
            (SyncChanges{.kept = 3}));
  // The counts alone would not show a moved trigger: arming a again at `now + 0.2` would make it
  // due at `now + 1.2` instead of `now + 1.0`.
  EXPECT_EQ(pending, after_first);

  struct Row {
    const char *name;
    Reminder changed;
  };
  // Each row changes one field only, because a difference in any of the three must be enough to
  // replace the request.
  for (const auto &row : std::vector<Row>{{"body", reminder("b", now + 60, "Review", "10 AM\nRoom 4")},
                                          {"title", reminder("b", now + 60, "Design review", "10 AM")},
                                          {"time", reminder("b", now + 90, "Review", "10 AM")}}) {
    SCOPED_TRACE(row.name);
    PendingSet changed = after_first;
    const double later = now + 5;
    const DesiredSet desired =
        desired_reminders({reminder("a", now + 0.5), row.changed, reminder("c", now + 120)}, later);
    EXPECT_EQ(apply_sync(changed, desired, later), (SyncChanges{.replaced = 1, .kept = 1}))
        << "a is past by now and stays without being counted";
    // Replacing arms from the later clock: for the time row that is `now + 5` plus 85 s, so b
    // becomes due at `now + 90`.
    EXPECT_EQ(changed.at("venna.reminder.b"), arm(row.changed, later));
    EXPECT_EQ(changed.at("venna.reminder.c"), after_first.at("venna.reminder.c"));
  }

  PendingSet dropped = after_first;
  // At `now + 0.1` reminder a is still in the future, so leaving it out of the list removes it
  // along with c.
  EXPECT_EQ(apply_sync(dropped, desired_reminders({reminder("b", now + 60, "Review", "10 AM")}, now + 0.1), now + 0.1),
            (SyncChanges{.removed = 2, .kept = 1}));
  EXPECT_EQ(dropped.size(), 1u);
  EXPECT_TRUE(dropped.contains("venna.reminder.b"));
}

TEST(NotificationsApplySync, LeavesAReminderThatIsAlreadyDueToItsTimer) {
  // Synced at `now` for now + 0.5 (shown at now + 1); the page's next list, made after
  // now + 0.5, no longer holds it. Removing it then would lose a reminder that was due.
  PendingSet pending;
  apply_sync(pending, desired_reminders({reminder("a", now + 0.5), reminder("b", now + 30)}, now), now);

  // What counts is `fireAt`, not `due`: at `now + 0.7` a has passed its time of `now + 0.5` though
  // it is not yet shown, so only b is removed.
  EXPECT_EQ(apply_sync(pending, {}, now + 0.7), (SyncChanges{.removed = 1}));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_DOUBLE_EQ(pending.at("venna.reminder.a").due, now + 1.0);
}

TEST(NotificationsAnswer, EncodesTheStatusRecordAndItsLogLine) {
  struct Row {
    SyncAnswer answer;
    nlohmann::json json;
    std::string log;
  };
  // The error text appears in the JSON of a failure only, and the log line leaves it out.
  const std::vector<Row> rows = {
      {SyncAnswer::granted(64),
       {{"status", "granted"}, {"scheduled", 64}},
       "Plumdial reminders: status=granted scheduled=64"},
      {SyncAnswer::granted(0),
       {{"status", "granted"}, {"scheduled", 0}},
       "Plumdial reminders: status=granted scheduled=0"},
      {SyncAnswer::failure("Notifications aren’t available on your desktop right now."),
       {{"status", "error"}, {"scheduled", 0}, {"error", "Notifications aren’t available on your desktop right now."}},
       "Plumdial reminders: status=error scheduled=0"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.log);
    // Parsed back before comparing, so key order and spacing do not matter.
    EXPECT_EQ(nlohmann::json::parse(answer_json(row.answer)), row.json);
    EXPECT_EQ(answer_log_line(row.answer), row.log);
  }
}

} // namespace
} // namespace plumdial::notifications
