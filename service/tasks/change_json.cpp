/*
 * Turns a parsed JSON body into a TaskChange, or into an Invalid carrying the message for the
 * first problem met, and writes tasks back as JSON. read_task_change checks the outer shape and
 * sizes before it looks at entries, passes each upsert through read_patch, and collects the ids of
 * upserts and deletes in one set to catch repeats. group_name and parse_group use the same two
 * words, so a group that was written reads back.
 */
#include "tasks/change_json.hpp"

#include <unordered_set>

namespace plumdial::tasks {

namespace {

// Only the id is required. A missing member stays nullopt, which the merge takes as "leave it
// alone", while a null member is present and so is refused for its type.
Result<TaskPatch, Invalid> read_patch(const nlohmann::json &item) {
  if (!item.is_object()) return Invalid{std::string(texts::kTaskNotObject)};
  TaskPatch patch;
  auto id = item.find("id");
  if (id == item.end() || !id->is_string()) return Invalid{std::string(texts::kIdInvalid)};
  patch.id = id->get<std::string>();
  if (patch.id.empty() || code_points(patch.id) > kMaxIdChars) return Invalid{std::string(texts::kIdInvalid)};

  if (auto title = item.find("title"); title != item.end()) {
    if (!title->is_string()) return Invalid{std::string(texts::kTitleInvalid)};
    // An empty title passes; only the upper bound is checked.
    auto text = title->get<std::string>();
    if (code_points(text) > kMaxTitleChars) return Invalid{std::string(texts::kTitleInvalid)};
    patch.title = std::move(text);
  }
  if (auto done = item.find("done"); done != item.end()) {
    if (!done->is_boolean()) return Invalid{std::string(texts::kDoneInvalid)};
    patch.done = done->get<bool>();
  }
  if (auto group = item.find("group"); group != item.end()) {
    // Text is checked first because get_ref throws on another type. A non-text group becomes
    // nullopt and shares the refusal of an unknown name.
    auto parsed = group->is_string() ? parse_group(group->get_ref<const std::string &>()) : std::nullopt;
    if (!parsed) return Invalid{std::string(texts::kGroupInvalid)};
    patch.group = parsed;
  }
  return patch;
}

} // namespace

std::string_view group_name(TaskGroup group) { return group == TaskGroup::Today ? "Today" : "Upcoming"; }

std::optional<TaskGroup> parse_group(std::string_view name) {
  if (name == "Today") return TaskGroup::Today;
  if (name == "Upcoming") return TaskGroup::Upcoming;
  return std::nullopt;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    // For example "é" is the bytes C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and doesn't,
    // which makes one.
    if ((c & 0xC0) != 0x80) ++count; // every byte but a continuation byte starts a code point
  }
  return count;
}

Result<TaskChange, Invalid> read_task_change(const nlohmann::json &body) {
  if (!body.is_object()) return Invalid{std::string(texts::kChangeNotObject)};
  TaskChange change;

  if (auto importing = body.find("importing"); importing != body.end()) {
    if (!importing->is_boolean()) return Invalid{std::string(texts::kImportingNotFlag)};
    change.importing = importing->get<bool>();
  }

  auto upserts = body.find("upserts");
  if (upserts != body.end() && !upserts->is_array()) return Invalid{std::string(texts::kUpsertsNotList)};
  auto deletes = body.find("deletes");
  if (deletes != body.end() && !deletes->is_array()) return Invalid{std::string(texts::kDeletesNotList)};
  const std::size_t upsert_count = upserts == body.end() ? 0 : upserts->size();
  const std::size_t delete_count = deletes == body.end() ? 0 : deletes->size();
  // Each list is measured by itself, so 1,000 upserts together with 1,000 deletes still pass.
  // Checking here refuses an oversized body before any entry is read.
  if (upsert_count > kMaxTasksPerChange || delete_count > kMaxTasksPerChange) {
    return Invalid{std::string(texts::kChangeTooLarge)};
  }

  // An id named twice has no one meaning (which upsert wins? upserted and
  // deleted at once?), so the change is refused rather than guessed at.
  std::unordered_set<std::string> named;
  if (upserts != body.end()) {
    for (const auto &item : *upserts) {
      auto patch = read_patch(item);
      if (auto *invalid = std::get_if<Invalid>(&patch)) return *invalid;
      auto &read = std::get<TaskPatch>(patch);
      // The set takes its copy of the id before the patch is moved into the change; the other
      // order would insert a moved-from string.
      if (!named.insert(read.id).second) return Invalid{std::string(texts::kNamedTwice)};
      change.upserts.push_back(std::move(read));
    }
  }
  if (deletes != body.end()) {
    for (const auto &item : *deletes) {
      if (!item.is_string()) return Invalid{std::string(texts::kDeletesNotList)};
      auto id = item.get<std::string>();
      if (id.empty() || code_points(id) > kMaxIdChars) return Invalid{std::string(texts::kIdInvalid)};
      if (!named.insert(id).second) return Invalid{std::string(texts::kNamedTwice)};
      change.deletes.push_back(std::move(id));
    }
  }
  return change;
}

nlohmann::json task_json(const Task &task) {
  return {{"id", task.id}, {"title", task.title}, {"done", task.done}, {"group", group_name(task.group)}};
}

// Starting from array() makes an empty list come out as [] and not as null.
nlohmann::json task_list_json(const std::vector<Task> &tasks) {
  auto list = nlohmann::json::array();
  for (const auto &task : tasks) list.push_back(task_json(task));
  return list;
}

} // namespace plumdial::tasks
