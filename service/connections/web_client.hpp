// The HTTP requests a remote calendar account needs (WebDAV methods with a
// body, basic authentication), made with libcurl. Blocking: callers run it
// on a sync thread or a request thread, never while holding a store lock.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace plumdial::connections {

struct WebRequest {
  std::string method; // GET, PUT, DELETE, PROPFIND, REPORT
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Followed by libcurl, never from https to http. CalDAV requests follow
  // theirs in caldav_requests, where each target is checked first.
  bool follow_redirects = false;
  // Connect only to addresses outside this machine and its local networks,
  // checked on the address each connection is made to (after name lookup,
  // so a name that changes its answer can't slip past), and not through a
  // proxy, whose own address is all we could check.
  bool refuse_private_addresses = false;
  // The most of an answer's body taken in; a longer one is cut off and
  // fails, so a server can't make us hold more than this. 0: no bound.
  std::size_t max_body_bytes = 0;
};

struct WebResponse {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers; // names in lower case; the last value of each
  std::string final_url;                      // after redirects
};

struct Login {
  std::string user; // empty: the request sends no basic login
  std::string password;
};

// Why no answer came: no connection, a timeout, a TLS failure, an address
// refused, or a body over `max_body_bytes` (then `too_large`). A password
// never reaches `problem` or any log.
struct SendFailure {
  std::string problem;
  bool too_large = false;
};

Result<WebResponse, SendFailure> send(const WebRequest &request, const Login &login);

// `reference` (an absolute URL, an absolute path or a relative one) read
// against `base`, as a browser would; empty when either can't be read.
std::string resolve_url(const std::string &base, const std::string &reference);

} // namespace plumdial::connections
