/*
 * Drives the router directly with hand-made requests, without a server. sample_router builds one
 * table of overlapping routes whose handlers answer with their own route and parameters, and the
 * parameterised test checks status, body and Allow for each row. Two single tests cover a handler
 * that throws and the mistakes add refuses. No guards are registered, so the answers come from the
 * route table and the handlers alone.
 */
#include "http/router.hpp"

#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/error_texts.hpp"

namespace plumdial::http {
namespace {

// Each handler answers with its own route and the parameters it received, so
// a row shows which route won.
Handler named(std::string route) {
  // Captures route by value because the handler outlives this call.
  return [route](const Request &request) {
    std::string body = route;
    // path_params is a std::map, so names come out in alphabetical order: calendar before user,
    // although the path has user first.
    for (const auto &[name, value] : request.path_params) body += " " + name + "=" + value;
    Response response;
    response.body = body;
    return response;
  };
}

Router sample_router() {
  Router router;
  router.add(Method::Get, "/health", named("GET /health"));
  router.add(Method::Get, "/api/events", named("GET /api/events"));
  router.add(Method::Post, "/api/events", named("POST /api/events"));
  // Registered before the literal route it overlaps, to show that order
  // doesn't decide.
  router.add(Method::Get, "/api/events/:id", named("GET /api/events/:id"));
  router.add(Method::Get, "/api/events/search", named("GET /api/events/search"));
  // The literal search route exists only for GET, so DELETE "/api/events/search" lands here with
  // id=search.
  router.add(Method::Delete, "/api/events/:id", named("DELETE /api/events/:id"));
  router.add(Method::Get, "/api/users/:user/calendars/:calendar", named("GET calendars"));
  return router;
}

// An empty body means the response body isn't compared with a handler's text. An empty allow is
// still checked: the header must then be absent or empty.
struct RouteCase {
  Method method;
  std::string path;
  int status;
  std::string body;  // for answers from a handler
  std::string allow; // for 405 and OPTIONS
};

class RouterTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouterTable, AnswersFromTheRouteTable) {
  const auto &row = GetParam();
  Router router = sample_router();
  Request request;
  request.method = row.method;
  request.path = row.path;
  Response response = router.handle(request);

  EXPECT_EQ(response.status, row.status);
  if (!row.body.empty()) {
    EXPECT_EQ(response.body, row.body);
  }
  EXPECT_EQ(response.headers.get("Allow").value_or(""), row.allow);
  // Only these answers carry the error object. The sample handlers return plain text and set no
  // content type, and the OPTIONS answer has no body to parse.
  if (row.status == 404 || row.status == 405) {
    EXPECT_EQ(response.content_type, "application/json");
    auto expected = row.status == 404 ? texts::kNotFound : texts::kMethodNotAllowed;
    EXPECT_EQ(nlohmann::json::parse(response.body).at("error"), expected);
  }
}

// POST "/api/events/42" matches only the GET and DELETE routes on :id; HEAD joins because of GET
// and OPTIONS is always added, which gives "GET, HEAD, DELETE, OPTIONS". "/api/events/" splits
// into "api", "events" and an empty segment that fits neither search nor :id, hence 404. "/Health"
// shows that literals are case-sensitive. The HEAD row expects the GET handler's body, since the
// router itself doesn't strip it.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouterTable,
    ::testing::Values(RouteCase{Method::Get, "/health", 200, "GET /health", ""},
                      RouteCase{Method::Head, "/health", 200, "GET /health", ""},
                      RouteCase{Method::Get, "/api/events/search", 200, "GET /api/events/search", ""},
                      RouteCase{Method::Get, "/api/events/42", 200, "GET /api/events/:id id=42", ""},
                      RouteCase{Method::Delete, "/api/events/search", 200, "DELETE /api/events/:id id=search", ""},
                      RouteCase{Method::Get, "/api/users/u1/calendars/c2", 200, "GET calendars calendar=c2 user=u1",
                                ""},
                      RouteCase{Method::Post, "/api/events/42", 405, "", "GET, HEAD, DELETE, OPTIONS"},
                      RouteCase{Method::Put, "/health", 405, "", "GET, HEAD, OPTIONS"},
                      RouteCase{Method::Options, "/api/events", 204, "", "GET, HEAD, POST, OPTIONS"},
                      RouteCase{Method::Get, "/api/events/", 404, "", ""},
                      RouteCase{Method::Get, "/api/events/42/more", 404, "", ""},
                      RouteCase{Method::Get, "/Health", 404, "", ""}, RouteCase{Method::Get, "/", 404, "", ""}),
    [](const auto &info) { return "row" + std::to_string(info.index); });

TEST(Router, HandlerThatThrowsBecomesAGeneric500WithoutItsDetail) {
  Router router;
  router.add(Method::Get, "/boom",
             [](const Request &) -> Response { throw std::runtime_error("secret detail from the database"); });
  // A Request starts out as GET, so setting the path is enough.
  Request request;
  request.path = "/boom";
  Response response = router.handle(request);

  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(nlohmann::json::parse(response.body).at("error"), texts::kInternal);
  // Searches the raw body, so the detail would be caught in any field and not just in error.
  EXPECT_EQ(response.body.find("secret"), std::string::npos);
}

TEST(Router, RefusesMistakesInTheRouteTableAtRegistration) {
  Router router;
  // Has to succeed, so that the next line is a true duplicate.
  router.add(Method::Get, "/a/:id", named("a"));
  // Method and pattern text make a route the same; a different handler doesn't make it a new one.
  EXPECT_THROW(router.add(Method::Get, "/a/:id", named("again")), std::invalid_argument);
  EXPECT_THROW(router.add(Method::Get, "no-slash", named("x")), std::invalid_argument);
  EXPECT_THROW(router.add(Method::Head, "/b", named("x")), std::invalid_argument);
}

} // namespace
} // namespace plumdial::http
