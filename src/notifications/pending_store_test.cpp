/*
 * Checks how the pending set is turned into text and back, which stored reminders a restart arms
 * again, where the file lives, and what saving leaves on disk. The first cases work on values in
 * memory and pass the clock in as an argument. The last one runs the whole path in a temporary
 * directory: load with no file, save twice, load, then load damaged text.
 */
#include "pending_store.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "temporary_directory.hpp"

namespace plumdial::notifications {
namespace {

constexpr double now = 1'767'600'000.0;

std::string read_text(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(NotificationsStore, RoundTripsThePendingSet) {
  // The second entry is due a second after its `fireAt`, and no trigger time is expected back. The
  // quotes, line break and curly apostrophe must survive JSON escaping.
  const PendingSet pending = {
      {"venna.reminder.abc:10", {"Design review ’26", "Mon, Jan 5, 9:30 AM\nRoom \"4\"", now + 600.25, now + 600.25}},
      {"venna.reminder.x:0", {"", "", now + 1, now + 2}},
  };
  const DecodedPending decoded = decode_pending(encode_pending(pending));

  EXPECT_EQ(decoded.error, "");
  // Expected in identifier order, the order in which a PendingSet iterates.
  EXPECT_EQ(decoded.reminders,
            (std::vector<StoredReminder>{
                {"venna.reminder.abc:10", "Design review ’26", "Mon, Jan 5, 9:30 AM\nRoom \"4\"", now + 600.25},
                {"venna.reminder.x:0", "", "", now + 1},
            }));
}

TEST(NotificationsStore, DamagedTextReadsAsEmptyWithAReason) {
  // Well-formed JSON is not enough: the version must be there and be 1, and each record needs all
  // its fields with the right types.
  for (const std::string text : {
           "",
           "{\"version\":1,\"reminders\":[",
           "[]",
           R"({"version":2,"reminders":[]})",
           R"({"reminders":[]})",
           R"({"version":1})",
           R"({"version":1,"reminders":{}})",
           R"({"version":1,"reminders":[{"identifier":"venna.reminder.a","title":"t","body":"b"}]})",
           R"({"version":1,"reminders":[{"identifier":7,"title":"t","body":"b","fireAt":1}]})",
           R"({"version":1,"reminders":["venna.reminder.a"]})",
       }) {
    SCOPED_TRACE(text);
    const DecodedPending decoded = decode_pending(text);
    // Only the presence of a reason is checked, so its wording may change freely.
    EXPECT_NE(decoded.error, "");
    EXPECT_TRUE(decoded.reminders.empty());
  }
}

TEST(NotificationsStore, RestoreDropsPastRemindersAndRearmsTheRest) {
  // A time equal to `now` counts as past. The one 0.4 s ahead is shown at `now + 1.0` because of
  // the one-second minimum, while the one 90 s ahead keeps its own time.
  std::vector<StoredReminder> stored = {
      {"venna.reminder.past", "Past", "", now - 30},    {"venna.reminder.now", "Now", "", now},
      {"venna.reminder.soon", "Soon", "", now + 0.4},   {"venna.reminder.later", "Later", "", now + 90},
      {"other.app.reminder", "Not ours", "", now + 90},
  };
  const PendingSet restored = restore_pending(stored, now);

  EXPECT_EQ(restored, (PendingSet{
                          {"venna.reminder.soon", {"Soon", "", now + 0.4, now + 1.0}},
                          {"venna.reminder.later", {"Later", "", now + 90, now + 90}},
                      }));
}

TEST(NotificationsStore, RestoreKeepsAtMostThe64Soonest) {
  std::vector<StoredReminder> stored;
  // Stored farthest first: taking the first 64 as they come would keep e70 to e7 and lose e1.
  for (int i = 70; i > 0; --i) stored.push_back({"venna.reminder.e" + std::to_string(i), "", "", now + 10.0 * i});
  const PendingSet restored = restore_pending(stored, now);

  ASSERT_EQ(restored.size(), 64u);
  EXPECT_TRUE(restored.contains("venna.reminder.e1"));
  // e64, at `now + 640`, takes the last place, and e65, ten seconds later, is the first left out.
  EXPECT_TRUE(restored.contains("venna.reminder.e64"));
  EXPECT_FALSE(restored.contains("venna.reminder.e65"));
}

TEST(NotificationsStore, FileLivesUnderTheXdgStateDirectory) {
  struct Row {
    const char *xdg_state_home;
    const char *home;
    std::string expected;
  };
  // A trailing slash must not be doubled, and an unset, empty or relative state directory falls
  // back to the home one.
  const std::vector<Row> rows = {
      {"/home/ada/.state", "/home/ada", "/home/ada/.state/plumdial/reminders.json"},
      {"/home/ada/.state/", "/home/ada", "/home/ada/.state/plumdial/reminders.json"},
      {nullptr, "/home/ada", "/home/ada/.local/state/plumdial/reminders.json"},
      {"", "/home/ada", "/home/ada/.local/state/plumdial/reminders.json"},
      {"relative/state", "/home/ada", "/home/ada/.local/state/plumdial/reminders.json"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.xdg_state_home != nullptr ? row.xdg_state_home : "(unset)");
    EXPECT_EQ(pending_file_path(row.xdg_state_home, row.home), row.expected);
  }
}

TEST(NotificationsStore, SavesAtomicallyIntoAPrivateFolderAndLoadsBack) {
  testing::TemporaryDirectory dir;
  // An empty path would send pending_file_path to its fallback, and the checks below would look in
  // the wrong place.
  ASSERT_NE(dir.path(), "");
  const std::string path = pending_file_path(dir.path().c_str(), "/nonexistent");

  const DecodedPending missing = load_pending_file(path);
  EXPECT_EQ(missing.error, "") << "no file yet is an empty set, not a failure";
  EXPECT_TRUE(missing.reminders.empty());

  const PendingSet pending = {{"venna.reminder.a", {"Standup", "9:30 AM", now + 60, now + 60}}};
  ASSERT_EQ(save_pending_file(path, encode_pending(pending)), "");
  ASSERT_EQ(save_pending_file(path, encode_pending(pending)), "") << "replacing an existing file";

  const DecodedPending loaded = load_pending_file(path);
  EXPECT_EQ(loaded.error, "");
  EXPECT_EQ(loaded.reminders, (std::vector<StoredReminder>{{"venna.reminder.a", "Standup", "9:30 AM", now + 60}}));

  struct stat file_info {};
  struct stat folder_info {};
  ASSERT_EQ(stat(path.c_str(), &file_info), 0);
  ASSERT_EQ(stat((dir.path() + "/plumdial").c_str(), &folder_info), 0);
  // The mask drops the file type bits, leaving the permissions to compare exactly.
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_info.st_mode & 0777, 0700u);
  // Nothing but the file itself: no temporary file left behind by the replacement.
  GDir *folder = g_dir_open((dir.path() + "/plumdial").c_str(), 0, nullptr);
  ASSERT_NE(folder, nullptr);
  // g_dir_read_name leaves out `.` and `..`, so the list can be compared whole.
  std::vector<std::string> names;
  while (const gchar *name = g_dir_read_name(folder)) names.emplace_back(name);
  g_dir_close(folder);
  EXPECT_EQ(names, std::vector<std::string>{"reminders.json"});

  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // the load.
  std::ofstream(path) << "{\"version\":1,\"reminders\":[{";
  const DecodedPending corrupt = load_pending_file(path);
  EXPECT_NE(corrupt.error, "");
  EXPECT_TRUE(corrupt.reminders.empty());
  EXPECT_EQ(read_text(path), "{\"version\":1,\"reminders\":[{") << "reading never rewrites the file";
}

} // namespace
} // namespace plumdial::notifications
