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

void add_service(std::vector<std::string>& out, std::string_view origin) {
  auto parts = split(origin);
  if (!parts) return;
  out.push_back(parts->scheme + "://" + parts->host + parts->port);
  // A named host is reached both bare and as its www host.
  if (!is_ip_literal_or_localhost(parts->host) && !parts->host.starts_with("www."))
    out.push_back(parts->scheme + "://www." + parts->host + parts->port);
}

void add_identity(std::vector<std::string>& out, std::string_view origin) {
  auto parts = split(origin);
  if (!parts) return;
  if (is_ip_literal_or_localhost(parts->host)) {
    // A local identity service: that origin, and its WebSocket form.
    out.push_back(parts->scheme + "://" + parts->host + parts->port);
    out.push_back((parts->scheme == "https" ? "wss://" : "ws://") + parts->host + parts->port);
    return;
  }
  // Any host under the identity provider's domain, over HTTPS and secure WebSocket:
  // project.provider.example → *.provider.example.
  std::string domain = parts->host;
  if (std::count(domain.begin(), domain.end(), '.') >= 2) domain = domain.substr(domain.find('.') + 1);
  out.push_back("https://*." + domain);
  out.push_back("wss://*." + domain);
}

}  // namespace

std::string content_security_policy(const CspOrigins& origins) {
  std::vector<std::string> connect{"'self'"};
  if (!origins.identity.empty()) add_identity(connect, origins.identity);
  add_service(connect, origins.service);
  if (!origins.staging.empty()) add_service(connect, origins.staging);
  connect.push_back("ws://127.0.0.1:*");

  std::string connect_src;
  for (auto it = connect.begin(); it != connect.end(); ++it) {
    if (std::find(connect.begin(), it, *it) != it) continue;  // keep the first of duplicates
    if (!connect_src.empty()) connect_src += ' ';
    connect_src += *it;
  }
  return "default-src 'self'; connect-src " + connect_src +
         "; img-src 'self' data:; font-src 'self' data:; style-src 'self' 'unsafe-inline'; "
         "script-src 'self'";
}

}  // namespace plumdial
