// Reading TaskChange bodies: every shape and bound a request can get wrong,
// and titles counted in code points, not bytes.
#include <gtest/gtest.h>

#include "tasks/change_json.hpp"

namespace plumdial::tasks {
namespace {

using nlohmann::json;

// Counts pieces, not bytes: 121 four-byte emoji come to 484 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The ids t0, t1 and so on are all different, so a long list can only run into the size bound and
// not into the refusal of repeated ids.
json many_ids(std::size_t count) {
  auto ids = json::array();
  for (std::size_t i = 0; i < count; ++i) ids.push_back("t" + std::to_string(i));
  return ids;
}

TEST(ReadTaskChange, RefusesEveryMalformedBodyWithItsOwnSentence) {
  // A valid task to start from. The two helpers below change a copy of it, so a refusal comes from
  // the one member a case names.
  const json whole = {{"id", "a"}, {"title", "Buy milk"}, {"done", false}, {"group", "Today"}};
  // Sets one member to a bad value and wraps the task as the only upsert.
  auto with = [&whole](const char *member, json value) {
    auto task = whole;
    task[member] = std::move(value);
    return json{{"upserts", {task}}};
  };
  // Drops one member altogether, which for the id is an error of its own and not a default.
  auto without = [&whole](const char *member) {
    auto task = whole;
    task.erase(member);
    return json{{"upserts", {task}}};
  };
  // The name is there for the failure output; the message must match exactly, so a body refused
  // for the wrong reason fails too.
  const struct {
    const char *name;
    json body;
    std::string_view message;
  } cases[] = {
      {"array body", json::array(), texts::kChangeNotObject},
      {"null body", json(), texts::kChangeNotObject},
      {"upserts not a list", {{"upserts", whole}}, texts::kUpsertsNotList},
      {"deletes not a list", {{"deletes", "a"}}, texts::kDeletesNotList},
      {"a delete that isn't text", {{"deletes", {1}}}, texts::kDeletesNotList},
      {"importing as text", {{"importing", "true"}}, texts::kImportingNotFlag},
      {"a task that isn't an object", {{"upserts", {"a"}}}, texts::kTaskNotObject},
      {"no id", without("id"), texts::kIdInvalid},
      {"empty id", with("id", ""), texts::kIdInvalid},
      {"numeric id", with("id", 7), texts::kIdInvalid},
      {"id of 65 characters", with("id", repeat("x", 65)), texts::kIdInvalid},
      {"empty delete id", {{"deletes", {""}}}, texts::kIdInvalid},
      {"title of 121 characters", with("title", repeat("a", 121)), texts::kTitleInvalid},
      {"title of 121 emoji", with("title", repeat("🍑", 121)), texts::kTitleInvalid},
      {"null title", with("title", nullptr), texts::kTitleInvalid},
      {"done as a number", with("done", 1), texts::kDoneInvalid},
      {"group in lower case", with("group", "today"), texts::kGroupInvalid},
      {"unknown group", with("group", "Someday"), texts::kGroupInvalid},
      {"id upserted twice", {{"upserts", {whole, {{"id", "a"}, {"done", true}}}}}, texts::kNamedTwice},
      {"id upserted and deleted", {{"upserts", {whole}}, {"deletes", {"a"}}}, texts::kNamedTwice},
      {"1,001 deletes", {{"deletes", many_ids(1001)}}, texts::kChangeTooLarge},
  };
  for (const auto &c : cases) {
    auto read = read_task_change(c.body);
    // Stops the test here because std::get below would throw if the body had been read as a
    // change.
    ASSERT_TRUE(std::holds_alternative<Invalid>(read)) << c.name;
    EXPECT_EQ(std::get<Invalid>(read).message, c.message) << c.name;
  }
}

TEST(ReadTaskChange, ReadsWholeAndPartialTasksAndDefaultsMissingMembers) {
  // 120 four-byte code points are 480 bytes and still a valid title.
  const std::string long_title = repeat("🍑", 120);
  auto read = read_task_change(
      json{{"upserts",
            {{{"id", "a"}, {"title", long_title}, {"done", true}, {"group", "Upcoming"}, {"note", "ignored"}},
             {{"id", "b"}, {"done", false}}}},
           {"deletes", {"c"}},
           {"importing", true}});
  ASSERT_TRUE(std::holds_alternative<TaskChange>(read)) << std::get<Invalid>(read).message;
  const auto &change = std::get<TaskChange>(read);
  ASSERT_EQ(change.upserts.size(), 2u);
  // The extra "note" member doesn't get in the way: all four known members are there, so the patch
  // is whole.
  EXPECT_TRUE(change.upserts[0].whole());
  EXPECT_EQ(change.upserts[0].title, long_title);
  EXPECT_EQ(change.upserts[0].group, TaskGroup::Upcoming);
  EXPECT_FALSE(change.upserts[1].whole());
  // An explicit false is a value the merge will set, unlike a missing member. The optional
  // therefore has to hold false, not be empty.
  EXPECT_EQ(change.upserts[1].done, false);
  EXPECT_FALSE(change.upserts[1].title.has_value());
  EXPECT_EQ(change.deletes, std::vector<std::string>{"c"});
  EXPECT_TRUE(change.importing);

  // An empty object is a valid change that does nothing, since each member has a default.
  auto empty = read_task_change(json::object());
  ASSERT_TRUE(std::holds_alternative<TaskChange>(empty));
  EXPECT_TRUE(std::get<TaskChange>(empty).upserts.empty());
  EXPECT_FALSE(std::get<TaskChange>(empty).importing);

  // Exactly 1,000 is still allowed; the table above refuses 1,001, so the two cases pin the bound
  // from both sides.
  EXPECT_TRUE(std::holds_alternative<TaskChange>(read_task_change(json{{"deletes", many_ids(1000)}})));
}

TEST(TaskJson, WritesTheFourMembers) {
  // JSON objects compare by their members, so the order in which they are written doesn't matter
  // here.
  EXPECT_EQ(task_json(Task{"a", "Plan trip", true, TaskGroup::Upcoming}),
            (json{{"id", "a"}, {"title", "Plan trip"}, {"done", true}, {"group", "Upcoming"}}));
}

} // namespace
} // namespace plumdial::tasks
