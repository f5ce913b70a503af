// The merge rules: changes edit in place and append, imports keep both sides
// without reviving what was deleted here, and the list has a bound.
#include <gtest/gtest.h>

#include "tasks/merge.hpp"

namespace plumdial::tasks {
namespace {

constexpr auto Today = TaskGroup::Today;
constexpr auto Upcoming = TaskGroup::Upcoming;

// Fills every optional, as an upsert needs when its id isn't in the held list.
TaskPatch whole(const Task &task) { return {task.id, task.title, task.done, task.group}; }

// The tests compare complete lists, so the order here matters as much as the values.
const std::vector<Task> kHeld = {
    {"a", "Buy milk", false, Today},
    {"b", "Call Mum", true, Today},
    {"c", "Plan trip", false, Upcoming},
};

// Unwraps the new list. A refusal is recorded as a failure with its message and gives an empty
// list, so the output shows the reason and not just a mismatch.
std::vector<Task> merged(const std::vector<Task> &held, const TaskChange &change,
                         const std::unordered_set<std::string> &deleted_before = {}) {
  auto result = merge_task_change(held, deleted_before, change);
  if (auto *invalid = std::get_if<Invalid>(&result)) {
    ADD_FAILURE() << "refused: " << invalid->message;
    return {};
  }
  return std::get<std::vector<Task>>(result);
}

// The counterpart of merged: gives the refusal's message, or "accepted" when there was none, so an
// unexpected success shows up as plain text in the comparison.
std::string refusal(const std::vector<Task> &held, const TaskChange &change,
                    const std::unordered_set<std::string> &deleted_before = {}) {
  auto result = merge_task_change(held, deleted_before, change);
  return std::holds_alternative<Invalid>(result) ? std::get<Invalid>(result).message : "accepted";
}

TEST(MergeTaskChange, AChangeEditsInPlaceAppendsNewTasksAndDeletes) {
  TaskChange change;
  // b is named before a, yet the result has a first: edits don't move a task. Only d and e, which
  // are new, go to the end, in the order they were sent.
  change.upserts = {
      {"b", std::nullopt, false, std::nullopt},          // only done
      {"a", "Buy oat milk", std::nullopt, std::nullopt}, // only the title
      whole({"d", "Book dentist", false, Upcoming}),
      whole({"e", "Water plants", false, Today}),
  };
  // c is removed; the second id matches nothing and is passed over without an error.
  change.deletes = {"c", "already-gone"};
  EXPECT_EQ(merged(kHeld, change), (std::vector<Task>{
                                       {"a", "Buy oat milk", false, Today},
                                       {"b", "Call Mum", false, Today},
                                       {"d", "Book dentist", false, Upcoming},
                                       {"e", "Water plants", false, Today},
                                   }));
}

TEST(MergeTaskChange, APartialUpsertNeedsATaskTheServiceHolds) {
  TaskChange change;
  // Carries only `done`. With no held zz to edit, title and group would have to be made up, so the
  // change is refused.
  change.upserts = {{"zz", std::nullopt, true, std::nullopt}};
  EXPECT_EQ(refusal(kHeld, change), texts::kTaskUnknown);
  // Also when it was deleted here: a toggle from a stale window can't make
  // a task out of nothing.
  EXPECT_EQ(refusal(kHeld, change, {"zz"}), texts::kTaskUnknown);
}

TEST(MergeTaskChange, AnImportKeepsTheServiceSideAndAppendsUnseenLocalTasksInLocalOrder) {
  TaskChange import;
  import.importing = true;
  import.upserts = {
      whole({"y", "Local second", false, Today}),  whole({"c", "Plan trip (stale local copy)", true, Today}),
      whole({"x", "Local third", true, Upcoming}), whole({"gone", "Deleted on another window", false, Today}),
      whole({"w", "Local fourth", false, Today}),
  };
  // c is held, so its local copy with other values is ignored, and "gone" is in the deleted set,
  // so it is skipped. That leaves y, x and w to append, in the order they were sent.
  auto result = merged(kHeld, import, {"gone"});
  EXPECT_EQ(result, (std::vector<Task>{
                        kHeld[0],
                        kHeld[1],
                        kHeld[2], // service values and place
                        {"y", "Local second", false, Today},
                        {"x", "Local third", true, Upcoming},
                        {"w", "Local fourth", false, Today},
                    }));

  // An import against an empty service takes the local list as it is.
  EXPECT_EQ(merged({}, import), (std::vector<Task>{
                                    {"y", "Local second", false, Today},
                                    {"c", "Plan trip (stale local copy)", true, Today},
                                    {"x", "Local third", true, Upcoming},
                                    {"gone", "Deleted on another window", false, Today},
                                    {"w", "Local fourth", false, Today},
                                }));
}

TEST(MergeTaskChange, AnExplicitChangeMayRecreateADeletedTask) {
  // Undo of a delete sends the whole task again.
  TaskChange undo;
  undo.upserts = {whole({"gone", "Back again", false, Today})};
  // With importing false the deleted set isn't consulted, so the whole task is appended as new and
  // is the last one.
  EXPECT_EQ(merged(kHeld, undo, {"gone"}).back(), (Task{"gone", "Back again", false, Today}));
}

TEST(MergeTaskChange, TheListStopsGrowingAtItsBound) {
  // Exactly at the bound, with ids t0 to t999, so one more task is one too many.
  std::vector<Task> full;
  for (std::size_t i = 0; i < kMaxTasksPerUser; ++i) full.push_back({"t" + std::to_string(i), "", false, Today});

  TaskChange grow;
  grow.upserts = {whole({"new", "One more", false, Today})};
  // The merged list would hold 1,001 tasks, over the bound and longer than the 1,000 held. Both
  // have to be true for a refusal.
  EXPECT_EQ(refusal(full, grow), texts::kListFull);
  TaskChange import = grow;
  import.importing = true;
  // An import appends the unseen id just the same, so it meets the same bound.
  EXPECT_EQ(refusal(full, import), texts::kListFull);

  // Appending first makes 1,001 tasks, then deleting t0 brings the list back to 1,000. This passes
  // only because the bound is checked after the deletes.
  TaskChange swap = grow;
  swap.deletes = {"t0"};
  auto result = merged(full, swap);
  EXPECT_EQ(result.size(), kMaxTasksPerUser);
  EXPECT_EQ(result.back().id, "new");
}

} // namespace
} // namespace plumdial::tasks
