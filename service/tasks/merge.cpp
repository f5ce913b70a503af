/*
 * Applies a TaskChange to a copy of the held list, so a refusal leaves the caller's list
 * untouched. Upserts come first, then deletes, and the size bound is checked last, on the final
 * list.
 */
#include "tasks/merge.hpp"

#include <unordered_map>

namespace plumdial::tasks {

namespace {

void apply(Task &task, const TaskPatch &patch) {
  if (patch.title) task.title = *patch.title;
  if (patch.done) task.done = *patch.done;
  if (patch.group) task.group = *patch.group;
}

} // namespace

Result<std::vector<Task>, Invalid> merge_task_change(const std::vector<Task> &held,
                                                     const std::unordered_set<std::string> &deleted_before,
                                                     const TaskChange &change) {
  std::vector<Task> merged = held;
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < merged.size(); ++i) position.emplace(merged[i].id, i);

  for (const auto &patch : change.upserts) {
    if (auto found = position.find(patch.id); found != position.end()) {
      // An import skips held ids, so the service's values win.
      if (!change.importing) apply(merged[found->second], patch);
      continue;
    }
    if (change.importing && deleted_before.contains(patch.id)) continue;
    // Past this check all three optionals are set, which the dereferences below rely on.
    if (!patch.whole()) return Invalid{std::string(texts::kTaskUnknown)};
    // The size before push_back is the new task's index: with three held, it is 3.
    position.emplace(patch.id, merged.size());
    merged.push_back(Task{patch.id, *patch.title, *patch.done, *patch.group});
  }

  if (!change.deletes.empty()) {
    const std::unordered_set<std::string> gone(change.deletes.begin(), change.deletes.end());
    // Erasing shifts later tasks and makes `position` stale, so no lookup may follow.
    std::erase_if(merged, [&gone](const Task &task) { return gone.contains(task.id); });
  }

  // Only growth is refused, so a user over the bound (a bound lowered after
  // the fact) can still delete their way back under it.
  if (merged.size() > kMaxTasksPerUser && merged.size() > held.size()) {
    return Invalid{std::string(texts::kListFull)};
  }
  return merged;
}

} // namespace plumdial::tasks
