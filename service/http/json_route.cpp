/*
 * Wraps a handler that works on JSON values into one the Router can call. route_json registers a
 * lambda that runs read_json_body, hands the parsed value to the handler and turns the reply or
 * error that comes back into a Response. read_json_body checks presence, media type, nesting and
 * syntax in that order, and the first failure is the answer.
 */
#include "http/json_route.hpp"

#include <algorithm>

#include "http/error_texts.hpp"

namespace plumdial::http {

namespace {

bool body_required(Method method) { return method == Method::Post || method == Method::Put || method == Method::Patch; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

} // namespace

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  // One pass without recursion. In ["\\", [[1]]] the second backslash is consumed as the escaped
  // character, so the next quote closes the string and the depth comes to 3.
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // With a limit of 64 the 65th open bracket returns 65 at once, which is all a "> limit" test
      // needs.
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test above keeps a stray closing bracket from wrapping the unsigned counter;
      // the parser rejects such text later.
      --depth;
    }
  }
  return deepest;
}

bool is_json_media_type(std::string_view content_type) {
  auto media_type = trim(content_type.substr(0, content_type.find(';')));
  return equals_ignoring_case(media_type, kJsonContentType);
}

Result<nlohmann::json, JsonError> read_json_body(const Request &request) {
  // Multipart requests leave body empty and fill form_parts. Without the second test an upload
  // would be reported as a missing body instead of a wrong type.
  const bool has_body = !request.body.empty() || !request.form_parts.empty();
  if (!has_body) {
    if (body_required(request.method)) return JsonError{400, std::string(texts::kMissingJsonBody)};
    return nlohmann::json();
  }
  auto content_type = request.header("Content-Type");
  if (!content_type || !is_json_media_type(*content_type)) {
    return JsonError{415, std::string(texts::kUnsupportedMediaType)};
  }
  // Measured on the raw text, so a document that is too deep is refused before a tree is built for
  // it.
  if (json_nesting_depth(request.body, kMaxJsonDepth) > kMaxJsonDepth) {
    return JsonError{400, std::string(texts::kJsonTooDeep)};
  }
  auto parsed = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false,
                                      /*ignore_comments=*/false);
  if (parsed.is_discarded()) return JsonError{400, std::string(texts::kInvalidJson)};
  return parsed;
}

Response to_response(const JsonError &error) { return error_response(error.status, error.message); }

void route_json(Router &router, Method method, std::string_view pattern, JsonHandler handler) {
  router.add(method, pattern, [handler = std::move(handler)](const Request &request) -> Response {
    auto body = read_json_body(request);
    if (!body) return to_response(body.error());

    auto result = handler(request, std::get<nlohmann::json>(body));
    if (!result) return to_response(result.error());
    const auto &reply = std::get<JsonReply>(result);
    // A 204 answer has no content, so reply.body is dropped.
    if (reply.status == 204) {
      Response empty;
      empty.status = 204;
      return empty;
    }
    return json_response(reply.status, reply.body);
  });
}

} // namespace plumdial::http
