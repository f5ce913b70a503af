// /api/tasks through the real server, the real bearer check and the real
// SQLite store: the client's sync sequence, the import merge, users kept
// apart, refused input leaving the list alone, and concurrent changes.
#include <gtest/gtest.h>

#include <thread>

#include "api/bearer.hpp"
#include "api/tasks.hpp"
#include "testing/auth_fixture.hpp"
#include "testing/support.hpp"

namespace plumdial::api {
namespace {

using nlohmann::json;
using plumdial::testing::AuthFixture;
using plumdial::testing::RunningServer;

// Always gives all four fields. Tests compare whole objects, so an answer with a field more or
// less than these fails. Partial tasks are written out by hand where a test needs them.
json task(const std::string &id, const std::string &title, bool done = false, const std::string &group = "Today") {
  return {{"id", id}, {"title", title}, {"done", done}, {"group", group}};
}

class TasksApi : public ::testing::Test {
protected:
  // Identity comes from the fixture's service; the task routes get a server
  // of their own on the same store.
  TasksApi() {
    require_bearer(router_, auth_.service());
    register_tasks(router_, auth_.store());
    server_ = std::make_unique<RunningServer>(router_);
  }

  std::string sign_up(const std::string &email) { return auth_.sign_up(email)["access_token"].get<std::string>(); }
  httplib::Result get(const std::string &token, const std::string &query = "?refresh=0") {
    return server_->client()->Get("/api/tasks" + query, {{"Authorization", "Bearer " + token}});
  }
  httplib::Result post(const std::string &token, const json &body, const std::string &query = "") {
    return server_->client()->Post("/api/tasks" + query, {{"Authorization", "Bearer " + token}}, body.dump(),
                                   "application/json");
  }
  // The answer's list after a request that must succeed.
  json list(const httplib::Result &reply) {
    // Without this check a dropped connection would be dereferenced below. The null it returns
    // lets the calling test go on and fail its own comparison.
    if (!reply) {
      ADD_FAILURE() << "no answer";
      return json();
    }
    // An ASSERT can't be used in a function that returns a value, so a wrong status is recorded
    // and the body parsed anyway. An error object has no "tasks", which then reads as null and
    // matches no expected list.
    EXPECT_EQ(reply->status, 200) << reply->body;
    return json::parse(reply->body)["tasks"];
  }
  // Leaves "importing" out, so a change built here is an ordinary edit. Imports spell out their
  // whole body.
  json change(json upserts, json deletes = json::array()) {
    return {{"upserts", std::move(upserts)}, {"deletes", std::move(deletes)}};
  }

  // Members are destroyed in reverse order, so the server goes first, before the router it was
  // built from and the fixture whose store the routes refer to. Keep this order.
  AuthFixture auth_;
  http::Router router_;
  std::unique_ptr<RunningServer> server_;
};

TEST_F(TasksApi, TheClientsSyncSequenceKeepsTheWholeListInOrder) {
  const auto ann = sign_up("ann@example.com");
  auto first = get(ann);
  EXPECT_EQ(list(first), json::array());
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");

  // The first sync imports the local list.
  auto imported = post(ann,
                       {{"upserts", {task("a", "Buy milk"), task("b", "Call Mum", true)}},
                        {"deletes", json::array()},
                        {"importing", true}},
                       "?refresh=3");
  EXPECT_EQ(list(imported), json({task("a", "Buy milk"), task("b", "Call Mum", true)}));

  // Later changes carry only what changed.
  EXPECT_EQ(
      list(post(ann, change({{{"id", "a"}, {"done", true}}, task("c", "Plan trip", false, "Upcoming")}))),
      json({task("a", "Buy milk", true), task("b", "Call Mum", true), task("c", "Plan trip", false, "Upcoming")}));
  // Partial tasks alter just the fields they name: "c" moves to Today and keeps its title, "b"
  // gets a new title and stays done. "b" still comes before "c" although the change names them the
  // other way round, so an edit doesn't move a task.
  EXPECT_EQ(list(post(ann, change({{{"id", "c"}, {"group", "Today"}}, {{"id", "b"}, {"title", "Call Dad"}}}, {"a"}))),
            json({task("b", "Call Dad", true), task("c", "Plan trip")}));
  // An empty change answers the list as it is.
  EXPECT_EQ(list(post(ann, change(json::array()))), json({task("b", "Call Dad", true), task("c", "Plan trip")}));
  EXPECT_EQ(list(get(ann, "?refresh=1734250000")), json({task("b", "Call Dad", true), task("c", "Plan trip")}));
}

TEST_F(TasksApi, AnImportKeepsBothSidesButNotWhatWasDeleted) {
  const auto ann = sign_up("ann@example.com");
  // Sets up what the import must respect: "a" is done and in Today, and "old" is added and then
  // deleted by the next request.
  list(post(ann, change({task("a", "Buy milk", true), task("b", "Call Mum"), task("old", "Renew passport")})));
  list(post(ann, change(json::array(), {"old"})));

  // A window whose local list predates those edits starts up.
  auto merged = post(ann, {{"upserts",
                            {task("local-1", "Water plants"), task("a", "Buy milk", false, "Upcoming"),
                             task("old", "Renew passport"), task("local-2", "Book dentist")}},
                           {"deletes", json::array()},
                           {"importing", true}});
  // The stored "a" wins over the import's undone copy in Upcoming, "old" stays out because it was
  // deleted, and the two unknown tasks go to the end in the order they were sent.
  const json expected = {task("a", "Buy milk", true), task("b", "Call Mum"), task("local-1", "Water plants"),
                         task("local-2", "Book dentist")};
  EXPECT_EQ(list(merged), expected);
  // Reading again shows that the merged list was saved, not just answered.
  EXPECT_EQ(list(get(ann)), expected);

  // Undo of the delete sends the whole task again: that brings it back.
  EXPECT_EQ(list(post(ann, change({task("old", "Renew passport")}))).back(), task("old", "Renew passport"));
}

TEST_F(TasksApi, AUserNeverSeesOrChangesAnotherUsersTasks) {
  const auto ann = sign_up("ann@example.com");
  const auto bo = sign_up("bo@example.com");
  list(post(ann, change({task("shared-id", "Ann’s task"), task("ann-only", "Ann’s other task")})));
  EXPECT_EQ(list(get(bo)), json::array());

  // The same id in Bo's list is Bo's own task.
  EXPECT_EQ(list(post(bo, change({task("shared-id", "Bo’s task", true)}))),
            json({task("shared-id", "Bo’s task", true)}));
  // Bo can neither edit nor delete Ann's tasks by naming their ids.
  auto edit = post(bo, change({{{"id", "ann-only"}, {"done", true}}}));
  // This is the same refusal a partial task with a wholly new id gets, so the answer doesn't tell
  // Bo that the id exists in Ann's list.
  EXPECT_EQ(edit->status, 400);
  EXPECT_EQ(json::parse(edit->body)["error"], tasks::texts::kTaskUnknown);
  list(post(bo, change(json::array(), {"ann-only"})));
  // Bo deleting his own "shared-id" leaves Ann's alone, and a deletion Bo
  // made is no reason to leave a task out of Ann's import.
  list(post(bo, change(json::array({task("bo-deleted-this", "Bo’s")}))));
  // Deleting ids from one's own list, and above an id that isn't in it, both answer 200, which
  // list() checks.
  list(post(bo, change(json::array(), {"shared-id", "bo-deleted-this"})));

  EXPECT_EQ(list(get(ann)), json({task("shared-id", "Ann’s task"), task("ann-only", "Ann’s other task")}));
  EXPECT_EQ(list(get(bo)), json::array());
  // This import has no "deletes" key and must still be accepted. Were deletions remembered by task
  // id alone, Bo's would keep this task out of Ann's list.
  auto imported = list(post(ann, {{"upserts", json::array({task("bo-deleted-this", "Ann’s")})}, {"importing", true}}));
  EXPECT_EQ(imported.back(), task("bo-deleted-this", "Ann’s"));
}

TEST_F(TasksApi, RefusedRequestsSaySoAndChangeNothing) {
  const auto ann = sign_up("ann@example.com");
  const json held = {task("a", "Buy milk")};
  list(post(ann, change(held)));

  // Bodies are raw strings rather than json values, so the table can also hold input that doesn't
  // parse.
  const struct {
    const char *name;
    std::string body;
    int status;
    std::string_view error;
  } cases[] = {
      {"a title too long", change({task("b", std::string(121, 'x'))}).dump(), 400, tasks::texts::kTitleInvalid},
      {"an unknown group", change({{{"id", "a"}, {"group", "Later"}}}).dump(), 400, tasks::texts::kGroupInvalid},
      {"a partial new task", change({{{"id", "b"}, {"title", "New"}}}).dump(), 400, tasks::texts::kTaskUnknown},
      {"a valid task beside a bad one", change({task("b", "Fine"), {{"id", "a"}, {"done", "yes"}}}).dump(), 400,
       tasks::texts::kDoneInvalid},
      {"not JSON", "{upserts: []}", 400, ""},
      {"no body", "", 400, ""},
  };
  for (const auto &c : cases) {
    auto reply =
        server_->client()->Post("/api/tasks", {{"Authorization", "Bearer " + ann}}, c.body, "application/json");
    // The reply is dereferenced next, so a missing one has to end the test here.
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name;
    // With exceptions turned off, a body that isn't JSON gives a discarded value. The check below
    // then fails with the case's name instead of the test ending in a throw.
    auto error = json::parse(reply->body, nullptr, false);
    ASSERT_TRUE(error.is_object() && error["error"].is_string()) << c.name << ": " << reply->body;
    if (!c.error.empty()) {
      EXPECT_EQ(error["error"], c.error) << c.name;
    }
  }
  // One refused case also carried a valid new task "b". Its absence here shows that a change is
  // applied whole or not at all.
  EXPECT_EQ(list(get(ann)), held);

  auto no_token = server_->client()->Get("/api/tasks");
  EXPECT_EQ(no_token->status, 401);
  // The token is good here, so the 415 comes from the content type and not from the sign-in check.
  auto form = server_->client()->Post("/api/tasks", {{"Authorization", "Bearer " + ann}}, "upserts=", "text/plain");
  EXPECT_EQ(form->status, 415);
}

TEST_F(TasksApi, AListHoldsAtMostAThousandTasks) {
  const auto ann = sign_up("ann@example.com");
  // Makes ids t<from> up to t<from + count - 1>: batch(1000, 1) is the single task t1000.
  auto batch = [](int from, int count) {
    auto tasks = json::array();
    for (int i = from; i < from + count; ++i)
      tasks.push_back(task("t" + std::to_string(i), "Task " + std::to_string(i)));
    return tasks;
  };
  // A single change has a limit of its own, with a different message from the full list's below.
  auto too_many = post(ann, change(batch(0, 1001)));
  EXPECT_EQ(too_many->status, 400);
  EXPECT_EQ(json::parse(too_many->body)["error"], tasks::texts::kChangeTooLarge);

  // Exactly 1000 passes both limits, and fills the list for the next steps.
  EXPECT_EQ(list(post(ann, change(batch(0, 1000)))).size(), 1000u);
  auto full = post(ann, change(batch(1000, 1)));
  EXPECT_EQ(full->status, 400);
  EXPECT_EQ(json::parse(full->body)["error"], tasks::texts::kListFull);
  // The limit applies to the list after the whole change: 1000 - 1 + 1 is 1000, so deleting t0
  // makes room for t1000 in the same request. The new task lands at the end.
  auto after = list(post(ann, change(batch(1000, 1), {"t0"})));
  ASSERT_EQ(after.size(), 1000u);
  EXPECT_EQ(after.front()["id"], "t1");
  EXPECT_EQ(after.back()["id"], "t1000");
}

// If two requests read the same list and each wrote back its own version, one writer's task would
// be lost. With 4 writers adding 15 tasks each under distinct ids, a lost one shows up as a total
// below 60.
TEST_F(TasksApi, ConcurrentChangesOfOneUserAreAllKept) {
  const auto ann = sign_up("ann@example.com");
  constexpr int kWriters = 4;
  constexpr int kEach = 15;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // `w` is copied because the loop changes it while the thread runs. The rest may be captured by
    // reference, since the threads are joined before those variables go away.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        auto id = std::to_string(w) + "-" + std::to_string(i);
        auto reply = post(ann, change({task(id, "Task " + id)}));
        EXPECT_TRUE(reply && reply->status == 200) << id;
      }
    });
  }
  for (auto &writer : writers) writer.join();

  auto all = list(get(ann));
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kWriters * kEach));
  // Each writer's tasks keep the order it added them in.
  for (int w = 0; w < kWriters; ++w) {
    // Tasks of different writers may interleave in whatever way, so each writer's are picked out
    // by prefix and must count up without a gap: for writer 1 that is "1-0", "1-1" and on to
    // "1-14".
    int next = 0;
    for (const auto &t : all) {
      if (t["id"].get<std::string>().starts_with(std::to_string(w) + "-")) {
        EXPECT_EQ(t["id"], std::to_string(w) + "-" + std::to_string(next++));
      }
    }
    // A writer with no tasks in the list would never reach the comparison above, so the count is
    // checked too.
    EXPECT_EQ(next, kEach);
  }
}

} // namespace
} // namespace plumdial::api
