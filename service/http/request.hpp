// The service's own view of an HTTP exchange. Handlers see these types only,
// never the HTTP library's, so endpoint code stays testable as plain functions
// and the transport underneath can change without touching it.
#pragma once

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace plumdial::http {

enum class Method { Get, Head, Post, Put, Patch, Delete, Options };

std::optional<Method> parse_method(std::string_view name);
std::string_view method_name(Method method);

// Header names compare case-insensitively; values keep their case.
class Headers {
public:
  void add(std::string name, std::string value);
  void set(std::string name, std::string value);
  std::optional<std::string_view> get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>> &entries() const { return entries_; }

private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

bool equals_ignoring_case(std::string_view a, std::string_view b);

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

// The signed-in user a request acts for, set by the bearer check in front of
// the /api/ endpoints. Handlers scope every read and write to user_id.
struct Caller {
  std::string user_id;
  std::string session_id;
  std::string email;
};

struct Request {
  Method method = Method::Get;
  std::string path; // percent-decoded, without the query
  std::map<std::string, std::string> path_params;
  std::multimap<std::string, std::string> query;
  Headers headers;
  std::string remote_address;       // the peer's IP address
  std::string body;                 // empty for multipart bodies
  std::vector<FormPart> form_parts; // filled for multipart/form-data bodies
  std::optional<Caller> caller;     // set by a Router guard

  std::optional<std::string_view> header(std::string_view name) const { return headers.get(name); }
  std::optional<std::string_view> query_value(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  Headers headers;
  // Instead of `body`: an answer kept elsewhere (a finished feed, megabytes),
  // written to the connection from where it is kept, never copied.
  std::shared_ptr<const std::string> shared_body;
};

inline constexpr std::string_view kJsonContentType = "application/json";

// Serialises with invalid UTF-8 replaced rather than throwing: a stored string
// from an outside source must never turn an answer into a 500.
std::string dump_json(const nlohmann::json &value);

Response json_response(int status, const nlohmann::json &body);
// The one shape of every error answer: {"error": "<sentence>"}.
Response error_response(int status, std::string_view sentence);

} // namespace plumdial::http
