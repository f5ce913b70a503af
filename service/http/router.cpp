/*
 * Keeps the route table and takes each request through it. handle lets the guards whose prefix
 * fits refuse or fill in the request, then asks find for a route, stores the path parameters and
 * runs the handler. add and find cut their paths with the same split_path, so pattern and path are
 * compared segment by segment. Register all routes and guards before serving requests: find hands
 * out pointers into routes_, and a later add may move its elements.
 */
#include "http/router.hpp"

#include <stdexcept>

#include "common/log.hpp"
#include "http/error_texts.hpp"

namespace plumdial::http {

namespace {

// "/a/b" → {"a", "b"}; "/" → {""}; "/a/" → {"a", ""}. The caller has checked
// the leading slash.
std::vector<std::string_view> split_path(std::string_view path) {
  // The views point into the caller's path, which must outlive them.
  std::vector<std::string_view> parts;
  path.remove_prefix(1);
  for (;;) {
    auto slash = path.find('/');
    // On the last piece slash is npos and substr takes the rest, even if that is empty. So "/a/"
    // has one segment more than "/a", and the two don't match each other.
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Sets the order of names in Allow. find relies on fixed positions in it (0 GET, 1 HEAD, 6
// OPTIONS), so a change of order has to be made there too.
constexpr Method kAllowOrder[] = {Method::Get,   Method::Head,   Method::Post,   Method::Put,
                                  Method::Patch, Method::Delete, Method::Options};

} // namespace

void Router::add(Method method, std::string_view pattern, Handler handler) {
  if (pattern.empty() || pattern.front() != '/') {
    throw std::invalid_argument("route pattern must start with '/': " + std::string(pattern));
  }
  // find looks HEAD up as GET, so a HEAD route could never be chosen.
  if (method == Method::Head) {
    throw std::invalid_argument("HEAD is served by the GET route: " + std::string(pattern));
  }
  Route route{method, std::string(pattern), {}, std::move(handler)};
  for (auto part : split_path(pattern)) {
    // A lone ":" has no name to store a value under and stays a literal segment.
    bool parameter = part.size() > 1 && part.front() == ':';
    route.segments.push_back({std::string(parameter ? part.substr(1) : part), parameter});
  }
  // Compares pattern text, so "/a/:id" and "/a/:name" count as different routes; find then keeps
  // the one registered first.
  for (const auto &existing : routes_) {
    if (existing.method == method && existing.pattern == route.pattern) {
      throw std::invalid_argument("route registered twice: " + std::string(method_name(method)) + " " + route.pattern);
    }
  }
  routes_.push_back(std::move(route));
}

// params may be null when only the yes or no matters. Entries written before a mismatch stay in
// the map, so find passes one only for the route it has already chosen.
bool Router::match(const Route &route, const std::vector<std::string_view> &parts,
                   std::map<std::string, std::string> *params) {
  if (route.segments.size() != parts.size()) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto &segment = route.segments[i];
    if (segment.parameter) {
      // An empty segment never fills a parameter, which keeps "/api/events/" from reaching
      // "/api/events/:id" with an empty id.
      if (parts[i].empty()) return false;
      if (params) (*params)[segment.text] = std::string(parts[i]);
    } else if (segment.text != parts[i]) {
      return false;
    }
  }
  return true;
}

// The first position where one route has a literal and the other a parameter decides: for "/a/b",
// "/a/:x" beats "/:y/b". Routes of the same shape give false both ways, so the earlier
// registration stands.
bool Router::more_specific(const Route &a, const Route &b) {
  for (std::size_t i = 0; i < a.segments.size() && i < b.segments.size(); ++i) {
    if (a.segments[i].parameter != b.segments[i].parameter) return !a.segments[i].parameter;
  }
  return false;
}

Router::Lookup Router::find(Method method, std::string_view path) const {
  if (path.empty() || path.front() != '/') return NotFound{};
  const auto parts = split_path(path);
  const Method wanted = method == Method::Head ? Method::Get : method;

  const Route *best = nullptr;
  // Set by a match under any method, which is what tells 405 from 404.
  bool path_known = false;
  bool allowed[std::size(kAllowOrder)] = {};
  for (const auto &route : routes_) {
    if (!match(route, parts, nullptr)) continue;
    path_known = true;
    // Gathers methods from every matching pattern, not just the most specific: DELETE on
    // "/api/events/:id" also counts for "/api/events/search".
    for (std::size_t i = 0; i < std::size(kAllowOrder); ++i) {
      if (kAllowOrder[i] == route.method) allowed[i] = true;
    }
    if (route.method == wanted && (!best || more_specific(route, *best))) best = &route;
  }
  if (best) {
    Found found{&best->handler, {}};
    // Repeats a match that already succeeded, this time to collect the parameters.
    match(*best, parts, &found.params);
    return found;
  }
  if (!path_known) return NotFound{};

  allowed[1] = allowed[1] || allowed[0]; // HEAD wherever GET
  allowed[6] = true;                     // OPTIONS is always answered
  std::string allow;
  for (std::size_t i = 0; i < std::size(kAllowOrder); ++i) {
    if (!allowed[i]) continue;
    if (!allow.empty()) allow += ", ";
    allow += method_name(kAllowOrder[i]);
  }
  return MethodNotAllowed{std::move(allow)};
}

void Router::guard(std::string prefix, Guard guard) { guards_.emplace_back(std::move(prefix), std::move(guard)); }

Response Router::handle(Request &request) const {
  if (request.method != Method::Options) {
    // Guards run in the order they were registered, and the first Response skips the rest as well
    // as the handler.
    for (const auto &[prefix, guard] : guards_) {
      if (!request.path.starts_with(prefix)) continue;
      if (auto refused = guard(request)) return std::move(*refused);
    }
  }
  auto lookup = find(request.method, request.path);
  if (std::holds_alternative<NotFound>(lookup)) return error_response(404, texts::kNotFound);
  if (auto *other = std::get_if<MethodNotAllowed>(&lookup)) {
    Response response;
    // An OPTIONS request gets here for a known path that has no OPTIONS route of its own; it
    // shares the Allow list with the 405 answer.
    if (request.method == Method::Options) {
      response.status = 204;
    } else {
      response = error_response(405, texts::kMethodNotAllowed);
    }
    response.headers.set("Allow", other->allow);
    return response;
  }

  auto &found = std::get<Found>(lookup);
  // Filled after the guards have run, so they can't rely on path parameters.
  request.path_params = std::move(found.params);
  std::string failure;
  // The try covers the handler alone; an exception from a guard leaves handle and is for its
  // caller to deal with.
  try {
    return (*found.handler)(request);
  } catch (const std::exception &error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown exception";
  }
  log_line(std::string(method_name(request.method)) + " " + request.path + " failed: " + failure);
  return error_response(500, texts::kInternal);
}

} // namespace plumdial::http
