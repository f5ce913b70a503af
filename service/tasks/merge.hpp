// How a TaskChange edits the list the service holds for one user.
//
// A change (importing false) is the client's difference to the list it last
// saw: an upsert of a held id sets the members it carries, an upsert of a new
// id must be a whole task and is appended, deletes remove ids (an id already
// gone is no error: the client may be deleting something another window
// deleted first).
//
// An import (importing true) is the client's whole local list, sent on start
// when it may have been edited offline or come from an older session. Neither
// side is dropped:
// - a task the service holds keeps its place and its service values: the
//   client sent every later edit as a change, so the service's copy is never
//   older than the local one;
// - a local task the service has never seen is appended, in local order;
// - a local task whose id the service deleted before is left out. Without
//   that memory every window still holding a stale list would bring deleted
//   tasks back on its next start. An explicit change may still re-create
//   such an id (undo of a delete sends the whole task again).
// Ids are random UUIDs, so a remembered deletion never blocks a new task.
#pragma once

#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "tasks/change_json.hpp"
#include "tasks/model.hpp"

namespace plumdial::tasks {

// The new list, or why the change can't be applied (nothing changes then).
Result<std::vector<Task>, Invalid> merge_task_change(const std::vector<Task> &held,
                                                     const std::unordered_set<std::string> &deleted_before,
                                                     const TaskChange &change);

} // namespace plumdial::tasks
