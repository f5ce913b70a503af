/*
 * Drives the registry the way a page would, with whole JSON messages, and checks both the answer
 * and whether a handler ran. The helper call sends one message and insists on exactly one reply
 * before it returns; zoom_registry supplies a command that counts its successful runs. The last
 * two tests exercise the argument reader and the integer decoder directly.
 */
#include "commands.hpp"

#include <gtest/gtest.h>

#include "config.hpp"

namespace plumdial {
namespace {

using nlohmann::json;

CommandResult call(const CommandRegistry &registry, const json &message, std::string_view origin = config::app_origin) {
  // Starts as an error so that a dispatch that never replies cannot pass for a success.
  CommandResult result = CommandError{"no reply"};
  int replies = 0;
  registry.dispatch(origin, message, [&](CommandResult outcome) {
    result = std::move(outcome);
    ++replies;
  });
  // Holds only for handlers that answer before dispatch returns; the asynchronous test therefore
  // calls dispatch itself.
  EXPECT_EQ(replies, 1) << "every call is answered exactly once";
  return result;
}

// The handler keeps a reference to runs, so the counter must outlive the registry returned here.
CommandRegistry zoom_registry(int &runs) {
  CommandRegistry registry;
  registry.add_sync("webview_set_zoom", [&runs](const json &raw) -> CommandResult {
    Args args("webview_set_zoom", raw);
    double factor = args.number("factor");
    if (!args.ok()) return args.failure();
    // Reached only with valid arguments, so a count of 0 proves that a refused call had no effect.
    ++runs;
    return json(factor);
  });
  return registry;
}

TEST(CommandRegistry, RefusesEverythingOutsideTheAllowList) {
  int runs = 0;
  auto registry = zoom_registry(runs);
  auto outcome = call(registry, {{"cmd", "plugin:fs|read_file"}, {"args", {{"path", "/etc/passwd"}}}});
  EXPECT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, "Command not allowed: plugin:fs|read_file");
  EXPECT_EQ(runs, 0);
}

TEST(CommandRegistry, OnlyTheAppsOwnOriginMayCall) {
  int runs = 0;
  auto registry = zoom_registry(runs);
  // The origin is compared as a whole: a longer string that starts like an app origin is refused,
  // and so is an empty one.
  for (std::string_view origin : {"http://127.0.0.1:47821", "app://localhost.evil", "", "https://example.com"}) {
    auto outcome = call(registry, {{"cmd", "webview_set_zoom"}, {"args", {{"factor", 1.0}}}}, origin);
    EXPECT_FALSE(outcome.ok()) << origin;
  }
  EXPECT_EQ(runs, 0);
  // The same message from the default origin succeeds, which shows that the refusals above came
  // from the origin alone.
  EXPECT_TRUE(call(registry, {{"cmd", "webview_set_zoom"}, {"args", {{"factor", 1.0}}}}).ok());
}

TEST(CommandRegistry, MalformedCallsGetTheBridgesOwnErrorAndRunNothing) {
  int runs = 0;
  auto registry = zoom_registry(runs);
  struct Case {
    json message;
    std::string error;
  };
  // The rows follow the order of dispatch's checks: message shape, command name type, arguments'
  // shape, and then the errors the handler itself reports through Args.
  const Case cases[] = {
      {json(nullptr), "Invalid command call: expected an object with a command name"},
      {json::array(), "Invalid command call: expected an object with a command name"},
      {{{"cmd", 5}}, "Invalid command call: expected an object with a command name"},
      {{{"cmd", "webview_set_zoom"}, {"args", json::array()}},
       "Invalid arguments for command webview_set_zoom: expected an object"},
      {{{"cmd", "webview_set_zoom"}}, "Invalid arguments for command webview_set_zoom: key factor is missing"},
      {{{"cmd", "webview_set_zoom"}, {"args", {{"factor", "1.2"}}}},
       "Invalid arguments for command webview_set_zoom: key factor must be a number"},
  };
  for (const auto &c : cases) {
    auto outcome = call(registry, c.message);
    EXPECT_FALSE(outcome.ok()) << c.message;
    EXPECT_EQ(outcome.error().message, c.error) << c.message;
  }
  EXPECT_EQ(runs, 0);
}

TEST(CommandRegistry, AsynchronousHandlersAnswerLater) {
  CommandRegistry registry;
  Reply held;
  // The reply is moved out and kept, so the call stays open after dispatch returns until held is
  // invoked.
  registry.add("slow", [&held](const json &, Reply reply) { held = std::move(reply); });
  std::optional<CommandResult> answer;
  registry.dispatch(config::app_origin, {{"cmd", "slow"}}, [&](CommandResult o) { answer = std::move(o); });
  EXPECT_FALSE(answer);
  held(json{{"status", "granted"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value()["status"], "granted");
}

TEST(Args, FirstProblemWinsAndTypesAreStrict) {
  const json raw = {{"visible", "yes"}, {"url", 7}, {"theme", nullptr}, {"list", {1, 2}}};
  Args args("demo", raw);
  // An explicit null is a valid answer here and leaves the reader ok; a missing key would be an
  // error.
  EXPECT_FALSE(args.nullable_string("theme"));
  EXPECT_TRUE(args.ok());
  EXPECT_EQ(args.array("list").size(), 2u);
  args.boolean("visible");
  // Also of the wrong type, but "visible" has already failed, so this read must not replace the
  // stored message.
  args.string("url");
  EXPECT_EQ(args.error(), "Invalid arguments for command demo: key visible must be a boolean");
}

TEST(StrictInt64, AcceptsWholeNumbersThatFitAndRefusesTheRest) {
  struct Case {
    const char *text;
    std::optional<std::int64_t> expected;
  };
  // The rows at both 64-bit limits pass and the one just above the maximum fails. "1.0" and "1e3"
  // are whole in value, but the parser stores them as floating point, so they are refused.
  const Case cases[] = {
      {"0", 0},
      {"-1", -1},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"1.5", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\"12\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(strict_int64(json::parse(c.text)), c.expected) << c.text;
}

} // namespace
} // namespace plumdial
