/*
 * Decides which browser origins and which Host headers are accepted. Origins are compared as exact
 * strings, so a match needs the same spelling on both sides; normalize_origin yields that
 * spelling, and OriginPolicy doesn't call it itself. The Host check cuts off the port and passes
 * the bare name to the loopback test, which works on the text alone and makes no DNS lookup.
 */
#include "http/cors.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace plumdial::http::cors {

std::vector<std::string> default_origins() { return {"app://localhost"}; }

std::vector<std::string> development_origins() {
  return {"http://127.0.0.1:5173", "http://localhost:5173", "http://127.0.0.1:4173", "http://localhost:4173"};
}

std::optional<std::string> normalize_origin(std::string_view origin) {
  std::string lower(origin);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });

  auto separator = lower.find("://");
  // Refusing an empty scheme here gives scheme.front() below a character to read.
  if (separator == std::string::npos || separator == 0) return std::nullopt;
  auto scheme = std::string_view(lower).substr(0, separator);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  for (unsigned char c : scheme) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  auto authority = std::string_view(lower).substr(separator + 3);
  if (authority.empty()) return std::nullopt;
  for (unsigned char c : authority) {
    if (c <= ' ' || c >= 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
      return std::nullopt;
    }
  }
  return lower;
}

void OriginPolicy::allow(std::string origin) {
  if (std::ranges::find(origins_, origin) == origins_.end()) origins_.push_back(std::move(origin));
}

bool OriginPolicy::allows(std::string_view origin) const {
  return std::ranges::find(origins_, origin) != origins_.end();
}

bool is_loopback_name(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::string text(host);
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text == "localhost") return true;
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (inet_pton(AF_INET6, text.c_str(), v6) == 1) {
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(std::begin(v6), std::end(v6), std::begin(kLoopback));
  }
  return false;
}

bool is_loopback_host_header(std::string_view host_header) {
  std::string_view host = host_header;
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    auto rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    // The brackets stay on; is_loopback_name strips them.
    host = host.substr(0, close + 1);
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    // Without brackets the last colon starts the port: "localhost:47821" becomes "localhost". An
    // IPv6 address must therefore come in brackets.
    host = host.substr(0, colon);
  }
  std::string lower(host);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Browsers resolve *.localhost to loopback themselves, never through DNS.
  if (lower.ends_with(".localhost")) return true;
  return is_loopback_name(lower);
}

} // namespace plumdial::http::cors
