// Reading a TaskChange from a request body and writing tasks as JSON. The
// reader checks shape and bounds only; what an upsert may be depends on the
// stored list and is the merge's to decide.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "tasks/model.hpp"

namespace plumdial::tasks {

struct Invalid {
  std::string message; // one of texts::k…
};

// A missing `upserts` or `deletes` reads as empty, a missing `importing` as
// false; members it doesn't know are ignored.
Result<TaskChange, Invalid> read_task_change(const nlohmann::json &body);

nlohmann::json task_json(const Task &task);
nlohmann::json task_list_json(const std::vector<Task> &tasks);

// Unicode code points in valid UTF-8 text (the JSON parser has already
// refused anything else).
std::size_t code_points(std::string_view text);

} // namespace plumdial::tasks
