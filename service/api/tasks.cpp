/*
 * Serves the signed-in user's task list over HTTP: GET reads it and POST changes it. Both handlers
 * first insist on a caller, then pass the store that caller's own user id, so a request can't name
 * another user's list in its body or query. POST has the change checked before the store is asked
 * to apply it. Both end in the same uncached list answer, while store failures are logged and
 * answered with 500.
 */
#include "api/tasks.hpp"

#include "api/bearer.hpp"
#include "common/log.hpp"
#include "http/error_texts.hpp"
#include "http/json_route.hpp"
#include "tasks/change_json.hpp"

namespace plumdial::api {

namespace {

// A private list: no cache along the way may keep it.
http::Response list_response(const std::vector<tasks::Task> &list) {
  auto response = http::json_response(200, {{"tasks", tasks::task_list_json(list)}});
  response.headers.set("Cache-Control", "no-store");
  return response;
}

http::Response get_tasks(storage::TaskStore &store, const http::Request &request) {
  if (!request.caller) return http::error_response(401, texts::kSignInNeeded);
  auto list = store.task_list(request.caller->user_id);
  if (!list) {
    log_line("couldn’t read tasks: " + list.error().message);
    return http::error_response(500, tasks::texts::kTasksUnavailable);
  }
  return list_response(*list);
}

http::Response post_tasks(storage::TaskStore &store, const http::Request &request) {
  if (!request.caller) return http::error_response(401, texts::kSignInNeeded);
  auto body = http::read_json_body(request);
  if (!body) return to_response(body.error());
  auto change = tasks::read_task_change(std::get<nlohmann::json>(body));
  if (auto *invalid = std::get_if<tasks::Invalid>(&change)) return http::error_response(400, invalid->message);

  auto changed = store.change_tasks(request.caller->user_id, std::get<tasks::TaskChange>(change));
  // There are two layers of result: a false `changed` is a store failure and answers 500, while a
  // true one holds either the new list or an Invalid, which answers 400 below.
  if (!changed) {
    log_line("couldn’t save tasks: " + changed.error().message);
    return http::error_response(500,
                                http::texts::for_store_failure(changed.error().message, tasks::texts::kTasksNotSaved));
  }
  if (auto *invalid = std::get_if<tasks::Invalid>(&*changed)) return http::error_response(400, invalid->message);
  return list_response(std::get<std::vector<tasks::Task>>(*changed));
}

} // namespace

// The handlers keep a reference to the store, so it must outlive the router's use of them.
void register_tasks(http::Router &router, storage::TaskStore &store) {
  router.add(http::Method::Get, "/api/tasks",
             [&store](const http::Request &request) { return get_tasks(store, request); });
  router.add(http::Method::Post, "/api/tasks",
             [&store](const http::Request &request) { return post_tasks(store, request); });
}

} // namespace plumdial::api
