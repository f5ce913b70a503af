/*
 * Provides the lookups and builders that routing and endpoint code rest on: method names in both
 * directions, case-insensitive headers, query values and JSON responses. Both method functions
 * read one table, so a new method needs a single new row. error_response builds on json_response,
 * which serialises through dump_json, so the two share one format.
 */
#include "http/request.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

namespace plumdial::http {

namespace {

constexpr std::array<std::pair<Method, std::string_view>, 7> kMethodNames{{
    {Method::Get, "GET"},
    {Method::Head, "HEAD"},
    {Method::Post, "POST"},
    {Method::Put, "PUT"},
    {Method::Patch, "PATCH"},
    {Method::Delete, "DELETE"},
    {Method::Options, "OPTIONS"},
}};

} // namespace

// Matches exactly: "get" gives nullopt, and so does an unlisted method such as TRACE.
std::optional<Method> parse_method(std::string_view name) {
  for (const auto &[method, text] : kMethodNames) {
    if (text == name) return method;
  }
  return std::nullopt;
}

std::string_view method_name(Method method) {
  for (const auto &[candidate, text] : kMethodNames) {
    if (candidate == method) return text;
  }
  // The table covers the whole enum, so this is reached only by a value cast from outside it.
  return "GET";
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The parameters are unsigned char because std::tolower is undefined for negative values, which
  // a plain char above 0x7F can hold. Ranges of different length compare unequal.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

void Headers::add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

void Headers::set(std::string name, std::string value) {
  // Drops every entry of that name in any letter case, so one value remains. add keeps the earlier
  // ones, and get would go on returning the first.
  std::erase_if(entries_, [&](const auto &entry) { return equals_ignoring_case(entry.first, name); });
  add(std::move(name), std::move(value));
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto &[key, value] : entries_) {
    // The view points into entries_, so a later add or set can leave it dangling.
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> Request::query_value(std::string_view name) const {
  // For a repeated name, multimap::find may return any of the entries, so don't count on the
  // first.
  auto it = query.find(std::string(name));
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::string dump_json(const nlohmann::json &value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Response json_response(int status, const nlohmann::json &body) {
  Response response;
  response.status = status;
  response.content_type = kJsonContentType;
  response.body = dump_json(body);
  return response;
}

Response error_response(int status, std::string_view sentence) {
  return json_response(status, nlohmann::json{{"error", sentence}});
}

} // namespace plumdial::http
