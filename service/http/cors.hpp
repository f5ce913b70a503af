// Who may call the service from a browser page.
//
// Browsers send Origin on every cross-origin request and on same-origin
// requests that change something. The service answers an allowed origin with
// Access-Control-Allow-Origin (echoed, never "*") and refuses every request
// that carries an origin it doesn't know, so a page on another site can't make
// the service act even with a "simple" request the browser sends unasked.
//
// A loopback listener also checks the Host header: a hostile page can point
// its own DNS name at 127.0.0.1 (DNS rebinding) and then call the service as
// "same origin", but its requests still name its own host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumdial::http::cors {

inline constexpr std::string_view kAllowMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
inline constexpr std::string_view kAllowHeaders =
    "Authorization, Content-Type, apikey, X-Client-Info, X-Supabase-Api-Version";
inline constexpr std::string_view kMaxAgeSeconds = "600";

// The desktop shell's page.
std::vector<std::string> default_origins();
// The web UI's development and preview servers (Vite on 5173 and 4173):
// trusted only when the service is told so (--allow-dev-origins), since any
// local program can serve a page on those ports.
std::vector<std::string> development_origins();

// An origin as browsers serialise it: scheme "://" host [":" port], nothing
// after. Returns it in lower case, or nothing when it isn't one.
std::optional<std::string> normalize_origin(std::string_view origin);

class OriginPolicy {
public:
  void allow(std::string origin);
  bool allows(std::string_view origin) const;

private:
  std::vector<std::string> origins_;
};

// "localhost", 127.0.0.0/8 or ::1 (with or without brackets).
bool is_loopback_name(std::string_view host);

// True when a Host header ("127.0.0.1:47821", "[::1]:1", "app.localhost")
// names this machine's loopback interface.
bool is_loopback_host_header(std::string_view host_header);

} // namespace plumdial::http::cors
