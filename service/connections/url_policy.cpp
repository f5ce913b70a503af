#include "connections/url_policy.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace plumdial::connections {

namespace {

constexpr std::size_t kMaxUrlBytes = 2048;

struct UrlFree {
  void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU *url, CURLUPart which, unsigned flags = 0) {
  char *text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct Parsed {
  std::unique_ptr<CURLU, UrlFree> url;
  Origin origin;
};

std::optional<Parsed> parse(const std::string &text) {
  if (text.size() > kMaxUrlBytes) return std::nullopt;
  Parsed parsed{std::unique_ptr<CURLU, UrlFree>(curl_url()), {}};
  if (!parsed.url || curl_url_set(parsed.url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(parsed.url.get(), CURLUPART_SCHEME);
  auto host = part(parsed.url.get(), CURLUPART_HOST);
  auto port = part(parsed.url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || host->empty()) return std::nullopt;
  parsed.origin.scheme = lower(*scheme);
  if (parsed.origin.scheme != "http" && parsed.origin.scheme != "https") return std::nullopt;
  // A percent sign left in a host is no name a resolver knows.
  if (host->find('%') != std::string::npos) return std::nullopt;
  parsed.origin.host = lower(*host);
  parsed.origin.port = std::atoi(port->c_str());
  if (parsed.origin.port < 1 || parsed.origin.port > 65535) return std::nullopt;
  return parsed;
}

bool private_v4(std::uint32_t a) { // host byte order
  const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) ||  // "this network", 0.0.0.0
         in(0x7f000000, 8) ||  // loopback
         in(0x0a000000, 8) ||  // private
         in(0xac100000, 12) || // private
         in(0xc0a80000, 16) || // private
         in(0xa9fe0000, 16) || // link-local
         in(0x64400000, 10) || // shared address space (carrier NAT)
         in(0xe0000000, 4) ||  // multicast
         in(0xf0000000, 4);    // reserved, broadcast
}

bool is_icloud_partition(std::string_view host) {
  // p01-caldav.icloud.com … p999-caldav.icloud.com
  constexpr std::string_view kSuffix = "-caldav.icloud.com";
  if (!host.starts_with('p') || !host.ends_with(kSuffix)) return false;
  const auto digits = host.substr(1, host.size() - 1 - kSuffix.size());
  return !digits.empty() && digits.size() <= 3 &&
         std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool is_icloud(const Origin &o) {
  return o.scheme == "https" && o.port == 443 && (o.host == "caldav.icloud.com" || is_icloud_partition(o.host));
}

Result<CheckedUrl, UrlProblem> check_server_url(const std::string &url) {
  auto parsed = parse(url);
  if (!parsed) return UrlProblem::Unreadable;
  // "user:password@", ":password@", ";options@": a login in the URL, and
  // what a reader takes for the host is not the one connected to
  // (http://localhost:1@other.example/).
  if (part(parsed->url.get(), CURLUPART_USER) || part(parsed->url.get(), CURLUPART_PASSWORD) ||
      part(parsed->url.get(), CURLUPART_OPTIONS)) {
    return UrlProblem::Login;
  }
  if (parsed->origin.scheme == "http" && !is_loopback_host(parsed->origin.host)) return UrlProblem::PlainHttp;
  curl_url_set(parsed->url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto normalised = part(parsed->url.get(), CURLUPART_URL);
  if (!normalised) return UrlProblem::Unreadable;
  return CheckedUrl{*normalised, parsed->origin};
}

std::optional<Origin> origin_of(const std::string &url) {
  auto parsed = parse(url);
  if (!parsed) return std::nullopt;
  return parsed->origin;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  if (host.starts_with('[') && host.ends_with(']')) {
    const std::string literal(host.substr(1, host.size() - 2));
    in6_addr v6{};
    if (inet_pton(AF_INET6, literal.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (!IN6_IS_ADDR_V4MAPPED(&v6)) return false;
    return v6.s6_addr[12] == 127;
  }
  in_addr v4{};
  const std::string literal(host);
  return inet_pton(AF_INET, literal.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool is_private_address(const sockaddr &address) {
  if (address.sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &address, sizeof v4);
    return private_v4(ntohl(v4.sin_addr.s_addr));
  }
  if (address.sa_family != AF_INET6) return true; // nothing else is a server's address
  sockaddr_in6 v6{};
  std::memcpy(&v6, &address, sizeof v6);
  const auto &a = v6.sin6_addr;
  if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LINKLOCAL(&a) ||
      IN6_IS_ADDR_SITELOCAL(&a) || IN6_IS_ADDR_MULTICAST(&a) || (a.s6_addr[0] & 0xfe) == 0xfc) {
    return true;
  }
  // ::ffff:a.b.c.d, and the NAT64 prefix 64:ff9b::/96, reach an IPv4 address.
  static constexpr unsigned char kNat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a) || std::memcmp(a.s6_addr, kNat64, 12) == 0) {
    std::uint32_t v4 = 0;
    std::memcpy(&v4, a.s6_addr + 12, 4);
    return private_v4(ntohl(v4));
  }
  return false;
}

Destinations::Destinations(const std::optional<Origin> &given) : icloud_(given && is_icloud(*given)) {
  if (given) origins_.insert(*given);
}

bool Destinations::allows(const std::string &url) const {
  auto origin = origin_of(url);
  if (!origin) return false;
  if (origins_.contains(*origin)) return true;
  return icloud_ && is_icloud(*origin);
}

void Destinations::settle(const std::string &url) {
  if (auto origin = origin_of(url)) origins_.insert(*origin);
}

bool Destinations::may_discover_at(const std::string &from, const std::string &to) const {
  auto before = origin_of(from);
  auto checked = check_server_url(to);
  if (!before || !std::holds_alternative<CheckedUrl>(checked)) return false;
  const auto &after = std::get<CheckedUrl>(checked).origin;
  if (before->scheme == "https" && after.scheme != "https") return false;
  return is_loopback_host(before->host) || !is_loopback_host(after.host);
}

bool Destinations::may_redirect(const std::string &from, const std::string &to) const {
  auto before = origin_of(from);
  auto after = origin_of(to);
  if (!before || !after || !allows(to)) return false;
  return !(before->scheme == "https" && after->scheme != "https");
}

} // namespace plumdial::connections
