// The shape every JSON endpoint takes. A handler receives the parsed body and
// answers with a value: either a JSON reply or an error sentence. Failures are
// values here; nothing a handler decides travels as an exception.
//
//   route_json(router, Method::Post, "/api/tasks",
//              [&](const Request &request, const nlohmann::json &body) -> JsonResult {
//                if (!body.contains("title")) return JsonError{400, "Give the task a title."};
//                return JsonReply{201, created};
//              });
//
// Before the handler runs, the layer answers for it:
// - a body that isn't declared application/json → 415;
// - a body that isn't valid JSON, or nests deeper than kMaxJsonDepth → 400;
// - POST, PUT and PATCH without a body → 400.
// GET, HEAD and DELETE may come without a body; the handler then sees null.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "http/router.hpp"

namespace plumdial::http {

// Parsing copes with any depth, but serialising and most code that walks a
// document recurse, so a deep document could overflow a worker's stack later.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct JsonReply {
  int status = 200;
  nlohmann::json body;
};

struct JsonError {
  int status = 400;
  std::string message; // one sentence a user can act on
};

using JsonResult = Result<JsonReply, JsonError>;
using JsonHandler = std::function<JsonResult(const Request &, const nlohmann::json &body)>;

// True for "application/json" with or without parameters, in any letter case.
bool is_json_media_type(std::string_view content_type);

// The deepest nesting of arrays and objects in JSON text (brackets inside
// strings don't count). Stops counting past limit.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

// Parses the request body strictly (no comments, no trailing text), or says
// why it can't.
Result<nlohmann::json, JsonError> read_json_body(const Request &request);

// The one answer a JsonError stands for: its status, with its sentence as the
// `error` field.
Response to_response(const JsonError &error);

void route_json(Router &router, Method method, std::string_view pattern, JsonHandler handler);

} // namespace plumdial::http
