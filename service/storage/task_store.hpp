// The task part of the store: one ordered task list per user. Every read and
// write names the user; the same task id in two users' lists is two tasks.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "tasks/change_json.hpp"
#include "tasks/model.hpp"

namespace plumdial::storage {

// Deleted task ids are remembered per user so that an import can tell "deleted
// here" from "never seen"; the oldest are forgotten beyond this many.
inline constexpr std::size_t kRememberedTaskDeletions = 5000;

class TaskStore {
public:
  virtual ~TaskStore() = default;

  // The user's list in order; empty for a user who has none.
  virtual Result<std::vector<tasks::Task>> task_list(std::string_view user_id) = 0;

  // Reads the list, merges the change (tasks/merge.hpp) and writes the result
  // in one write transaction, so two requests of one user can't both merge
  // into the same old list. Answers the new whole list, or the reason the
  // change was refused, in which case nothing was written.
  virtual Result<std::variant<std::vector<tasks::Task>, tasks::Invalid>>
  change_tasks(std::string_view user_id, const tasks::TaskChange &change) = 0;
};

} // namespace plumdial::storage
