// GET and POST /api/tasks: the signed-in user's task list.
//
// GET answers {"tasks": [...]}, the whole list in order. POST takes a
// TaskChange ({"upserts": [...], "deletes": [...], "importing": bool}),
// merges it (tasks/merge.hpp) and answers the whole list the same way, so the
// client can replace its copy with the answer. A change that can't be applied
// is 400 {"error": "<sentence>"} and changes nothing. `refresh` only makes
// each reload's address unique; every answer is read fresh from the store.
#pragma once

#include "http/router.hpp"
#include "storage/task_store.hpp"

namespace plumdial::api {

void register_tasks(http::Router &router, storage::TaskStore &store);

} // namespace plumdial::api
