/*
 * Sends real HTTP requests to a running server to see which bodies reach a JSON handler and which
 * are answered before it. The fixture registers POST and DELETE on /echo; both handlers raise
 * calls_ and echo the parsed body, so a test can see what was parsed and whether the handler ran.
 * Table rows cover media type and syntax, and single tests cover missing bodies, multipart and
 * depth. The last two tests call the helper functions directly, without a server.
 */
#include "http/json_route.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "http/error_texts.hpp"
#include "testing/support.hpp"

namespace plumdial::http {
namespace {

using plumdial::testing::RunningServer;

// A JSON route registered on a real server: it echoes what it was given, and
// counts its calls so a test can tell the layer answered before it ran.
class JsonRouteTest : public ::testing::Test {
protected:
  JsonRouteTest() {
    route_json(router_, Method::Post, "/echo", [this](const Request &, const nlohmann::json &body) -> JsonResult {
      ++calls_;
      // Lets a test tell a refusal by the handler from one by the layer: here calls_ becomes 1 and
      // the status is 422, while the layer's 400 and 415 leave calls_ at 0.
      if (body.is_object() && body.contains("refuse")) return JsonError{422, "Pick a time in the future."};
      return JsonReply{201, {{"received", body}}};
    });
    route_json(router_, Method::Delete, "/echo", [this](const Request &, const nlohmann::json &body) -> JsonResult {
      ++calls_;
      return JsonReply{200, {{"received", body}}};
    });
    // Built last, when both routes are already in the table.
    server_ = std::make_unique<RunningServer>(router_);
  }

  // Members are destroyed in reverse order, so server_ goes before the router it was given. Keep
  // this declaration above it.
  Router router_;
  std::unique_ptr<RunningServer> server_;
  // Atomic because the client call blocks the test's thread while the handler runs on another one.
  std::atomic<int> calls_{0};
};

struct BodyCase {
  std::string name;
  std::string content_type;
  std::string body;
  int status;
  std::string error; // the sentence expected; empty: the handler's echo
  bool reaches_handler;
};

// Joins the server fixture with a table row, so each row gets its own server and a calls_ that
// starts at 0.
class JsonBodies : public JsonRouteTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(JsonBodies, ChecksTypeAndSyntaxBeforeTheHandler) {
  const auto &row = GetParam();
  auto client = server_->client();
  auto response = client->Post("/echo", row.body, row.content_type);
  ASSERT_TRUE(response) << httplib::to_string(response.error());

  EXPECT_EQ(response->status, row.status);
  // Holds for refusals as well as echoes, since both are built by json_response.
  EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(calls_, row.reaches_handler ? 1 : 0);
  auto answer = nlohmann::json::parse(response->body);
  if (row.error.empty()) {
    // Both sides are parsed, so the echo is compared by value and not by spacing or key order.
    EXPECT_EQ(answer.at("received"), nlohmann::json::parse(row.body));
  } else {
    // Comparing the whole object also shows that error is its only field.
    EXPECT_EQ(answer, (nlohmann::json{{"error", row.error}}));
  }
}

// Each row's name becomes part of the test name, where GoogleTest takes only letters, digits and
// underscores. json_prefix_type would slip past a check that compares only the start of the type,
// and invalid_utf8 holds a lone 0xFF byte, which can't occur in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Layer, JsonBodies,
    ::testing::Values(
        BodyCase{"object", "application/json", R"({"title":"Standup","at":[1,2]})", 201, "", true},
        BodyCase{"charset", "application/json; charset=utf-8", R"({"title":"Café ☕"})", 201, "", true},
        BodyCase{"upper_case_type", "Application/JSON", "[1,2,3]", 201, "", true},
        BodyCase{"text_plain", "text/plain", R"({"title":"x"})", 415, std::string(texts::kUnsupportedMediaType), false},
        BodyCase{"form", "application/x-www-form-urlencoded", "title=x", 415, std::string(texts::kUnsupportedMediaType),
                 false},
        BodyCase{"json_prefix_type", "application/jsonp", "{}", 415, std::string(texts::kUnsupportedMediaType), false},
        BodyCase{"truncated", "application/json", R"({"title":)", 400, std::string(texts::kInvalidJson), false},
        BodyCase{"trailing_text", "application/json", "{} extra", 400, std::string(texts::kInvalidJson), false},
        BodyCase{"comment", "application/json", "/* note */ {}", 400, std::string(texts::kInvalidJson), false},
        BodyCase{"single_quotes", "application/json", "{'a':1}", 400, std::string(texts::kInvalidJson), false},
        BodyCase{"invalid_utf8", "application/json", "\"\xff\"", 400, std::string(texts::kInvalidJson), false},
        BodyCase{"refused_by_handler", "application/json", R"({"refuse":true})", 422, "Pick a time in the future.",
                 true}),
    [](const auto &info) { return info.param.name; });

// The content type is correct here, so only the empty body can cause the 400.
TEST_F(JsonRouteTest, PostWithoutABodyIsRefused) {
  auto client = server_->client();
  auto response = client->Post("/echo", "", "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
  EXPECT_EQ(nlohmann::json::parse(response->body).at("error"), texts::kMissingJsonBody);
  EXPECT_EQ(calls_, 0);
}

// Without a body the handler sees the null of a default-constructed JSON value. With one, DELETE
// goes through the same type, depth and syntax checks as POST.
TEST_F(JsonRouteTest, DeleteMayComeWithOrWithoutABody) {
  auto client = server_->client();
  auto bare = client->Delete("/echo");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(bare->body).at("received").is_null());

  auto with_body = client->Delete("/echo", R"({"id":"e1"})", "application/json");
  ASSERT_TRUE(with_body);
  EXPECT_EQ(with_body->status, 200);
  EXPECT_EQ(nlohmann::json::parse(with_body->body).at("received").at("id"), "e1");
}

// The uploaded part counts as a body although request.body is empty, so the answer is the 415 for
// a wrong type and not the 400 for a missing body.
TEST_F(JsonRouteTest, MultipartBodyOnAJsonRouteIsAWrongTypeNotACrash) {
  auto client = server_->client();
  httplib::MultipartFormDataItems items{{"audio", "bytes", "clip.webm", "audio/webm"}};
  auto response = client->Post("/echo", items);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 415);
  EXPECT_EQ(calls_, 0);
}

TEST_F(JsonRouteTest, NestingIsCappedBeforeAnythingRecursesIntoIt) {
  auto client = server_->client();
  // nested(3) gives "[[[]]]", so the argument is the exact depth.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };

  auto deepest_allowed = client->Post("/echo", nested(kMaxJsonDepth), "application/json");
  ASSERT_TRUE(deepest_allowed);
  EXPECT_EQ(deepest_allowed->status, 201);

  // Deep enough to overflow a worker's stack when echoed back, if it got that far.
  auto deep = client->Post("/echo", nested(400 * 1024), "application/json");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->status, 400);
  EXPECT_EQ(nlohmann::json::parse(deep->body).at("error"), texts::kJsonTooDeep);
  // The one call is the 64-deep request; the 409,600-deep one never reached the handler.
  EXPECT_EQ(calls_, 1);
}

TEST(JsonNesting, CountsBracketsOutsideStringsOnly) {
  // At the deepest point { [ { [ are open, hence 4.
  EXPECT_EQ(json_nesting_depth(R"({"a":[1,{"b":[]}]})", 64), 4u);
  // The second string starts with an escaped quote. Taking it for the end of the string would
  // count the three brackets after it and give 4.
  EXPECT_EQ(json_nesting_depth(R"(["[[[[", "\"[[["])", 64), 1u);
  // Here the quote after the two backslashes does end the string. Taking it for an escaped one
  // would hide the later brackets and give 1.
  EXPECT_EQ(json_nesting_depth(R"(["\\", [[1]]])", 64), 3u);
  EXPECT_EQ(json_nesting_depth("42", 64), 0u);
}

TEST(JsonMediaType, MatchesOnlyApplicationJson) {
  EXPECT_TRUE(is_json_media_type("application/json"));
  // Parameters are cut off at the semicolon first, then the blanks around the type are trimmed.
  EXPECT_TRUE(is_json_media_type(" application/json ; charset=UTF-8"));
  EXPECT_FALSE(is_json_media_type("application/json-patch"));
  EXPECT_FALSE(is_json_media_type("text/json"));
  EXPECT_FALSE(is_json_media_type(""));
}

} // namespace
} // namespace plumdial::http
