// Maps method + path to a handler. Patterns are literal segments and `:name`
// segments ("/api/bookings/links/:id"); a literal segment beats a parameter
// where both match, so "/events/search" wins over "/events/:id".
//
// The router owns the answers that depend only on the route table: 404 for a
// path nothing serves, 405 (with Allow) for a known path and another method,
// and the plain OPTIONS answer. A handler that throws becomes a 500 with a
// generic sentence; the detail goes to the log, never the request body.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/request.hpp"

namespace plumdial::http {

using Handler = std::function<Response(const Request &)>;
// Runs before the handler of every request under a path prefix. Answers a
// Response to end the request there, or nothing to let it through (having
// perhaps filled in the request, such as its caller).
using Guard = std::function<std::optional<Response>(Request &)>;

class Router {
public:
  // Throws std::invalid_argument for a malformed pattern or a route registered
  // twice: both are programming mistakes caught at start-up.
  void add(Method method, std::string_view pattern, Handler handler);

  struct Found {
    const Handler *handler;
    std::map<std::string, std::string> params;
  };
  struct MethodNotAllowed {
    std::string allow; // e.g. "GET, HEAD, OPTIONS"
  };
  struct NotFound {};
  using Lookup = std::variant<Found, MethodNotAllowed, NotFound>;

  // HEAD is served by the GET route of the same path.
  Lookup find(Method method, std::string_view path) const;

  // Every request whose path starts with prefix passes the guard first,
  // unknown paths included, so nothing under it answers without the check.
  // OPTIONS requests are exempt: browsers send preflights without
  // credentials.
  void guard(std::string prefix, Guard guard);

  Response handle(Request &request) const;

private:
  struct Segment {
    std::string text;
    bool parameter = false;
  };
  struct Route {
    Method method;
    std::string pattern;
    std::vector<Segment> segments;
    Handler handler;
  };

  static bool match(const Route &route, const std::vector<std::string_view> &parts,
                    std::map<std::string, std::string> *params);
  static bool more_specific(const Route &a, const Route &b);

  std::vector<Route> routes_;
  std::vector<std::pair<std::string, Guard>> guards_;
};

} // namespace plumdial::http
