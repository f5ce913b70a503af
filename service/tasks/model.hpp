// A user's task list as the service keeps it, and the change requests that
// edit it. Everything here is plain data: no HTTP, no SQL.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumdial::tasks {

enum class TaskGroup { Today, Upcoming };

std::string_view group_name(TaskGroup group);
std::optional<TaskGroup> parse_group(std::string_view name);

struct Task {
  std::string id;
  std::string title;
  bool done = false;
  TaskGroup group = TaskGroup::Today;

  bool operator==(const Task &) const = default;
};

// One entry of `upserts`: a whole task, or an id with only the members that
// changed. Whether it may be partial depends on whether the service holds
// the id, which only the merge knows.
struct TaskPatch {
  std::string id;
  std::optional<std::string> title;
  std::optional<bool> done;
  std::optional<TaskGroup> group;

  bool whole() const { return title && done && group; }
};

struct TaskChange {
  std::vector<TaskPatch> upserts;
  std::vector<std::string> deletes;
  bool importing = false;
};

// Both bounds keep one request's work and one user's list small enough to
// read, merge and rewrite in a single short write transaction.
inline constexpr std::size_t kMaxTasksPerUser = 1000;
inline constexpr std::size_t kMaxTasksPerChange = 1000;
inline constexpr std::size_t kMaxTitleChars = 120;
inline constexpr std::size_t kMaxIdChars = 64;

namespace texts {
inline constexpr std::string_view kChangeNotObject =
    "Send your task changes as a JSON object with upserts and deletes.";
inline constexpr std::string_view kUpsertsNotList = "Send upserts as a list of tasks.";
inline constexpr std::string_view kDeletesNotList = "Send deletes as a list of task ids.";
inline constexpr std::string_view kImportingNotFlag = "Send importing as true or false.";
inline constexpr std::string_view kTaskNotObject = "Send each task in upserts as a JSON object.";
inline constexpr std::string_view kIdInvalid = "Give each task an id of 1 to 64 characters.";
inline constexpr std::string_view kTitleInvalid = "Keep each task title to text of at most 120 characters.";
inline constexpr std::string_view kDoneInvalid = "Mark a task done with true or false.";
inline constexpr std::string_view kGroupInvalid = "Put each task in the Today or Upcoming list.";
inline constexpr std::string_view kNamedTwice = "Name each task only once in a change.";
inline constexpr std::string_view kChangeTooLarge = "Send at most 1,000 tasks in one change.";
inline constexpr std::string_view kTaskUnknown =
    "That task isn’t in your list any more. Reload your tasks and try again.";
inline constexpr std::string_view kListFull = "You can keep up to 1,000 tasks. Delete some to add more.";
inline constexpr std::string_view kTasksUnavailable = "We couldn’t load your tasks. Try again.";
inline constexpr std::string_view kTasksNotSaved = "We couldn’t save your tasks. Try again.";
} // namespace texts

} // namespace plumdial::tasks
