#include "csp.hpp"

#include <glib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "url_policy.hpp"

namespace plumdial {

namespace {

bool is_ip_literal_or_localhost(std::string_view host) {
  std::string h(host);
  return h == "localhost" || g_hostname_is_ip_address(h.c_str()) || h.front() == '[';
}

struct Parts {
  std::string scheme, host, port;
};

std::optional<Parts> split(std::string_view origin) {
  std::string normalised = origin_of(origin);
  if (normalised.empty()) return std::nullopt;
  auto sep = normalised.find("://");
  Parts parts{normalised.substr(0, sep), normalised.substr(sep + 3), {}};
  if (auto colon = parts.host.rfind(':'); colon != std::string::npos && parts.host.back() != ']') {
    parts.port = parts.host.substr(colon);
    parts.host.resize(colon);
  }
  return parts;
}

void add_service(std::vector<std::string> &out, std::string_view origin) {
  auto parts = split(origin);
  if (!parts) return;
  out.push_back(parts->scheme + "://" + parts->host + parts->port);
  // A named host is reached both bare and as its www host.
  if (!is_ip_literal_or_localhost(parts->host) && !parts->host.starts_with("www."))
    out.push_back(parts->scheme + "://www." + parts->host + parts->port);
}

// Exactly the identity service's origin, port included, and its realtime
// socket on the same host and port. (A wildcard made from the host's parent
// domain dropped the port and could not match a two-label host such as
// https://auth.example, which blocked sign-in and token refresh.)
void add_identity(std::vector<std::string> &out, std::string_view origin) {
  auto parts = split(origin);
  if (!parts) return;
  out.push_back(parts->scheme + "://" + parts->host + parts->port);
  out.push_back((parts->scheme == "https" ? "wss://" : "ws://") + parts->host + parts->port);
}

} // namespace

std::string content_security_policy(const CspOrigins &origins) {
  std::vector<std::string> connect{"'self'"};
  if (!origins.identity.empty()) add_identity(connect, origins.identity);
  add_service(connect, origins.service);
  if (!origins.staging.empty()) add_service(connect, origins.staging);
  connect.push_back("ws://127.0.0.1:*");

  std::string connect_src;
  for (auto it = connect.begin(); it != connect.end(); ++it) {
    if (std::find(connect.begin(), it, *it) != it) continue; // keep the first of duplicates
    if (!connect_src.empty()) connect_src += ' ';
    connect_src += *it;
  }
  // No <base> may redirect the page's relative URLs, forms post only to the
  // page's own origin, and no frame loads: every command the bridge takes
  // then comes from the page itself, not from a frame inside it.
  return "default-src 'self'; connect-src " + connect_src +
         "; img-src 'self' data:; font-src 'self' data:; style-src 'self' 'unsafe-inline'; "
         "script-src 'self'; base-uri 'none'; form-action 'self'; frame-src 'none'";
}

} // namespace plumdial
