// Where a calendar account's requests, and its password, may go.
//
// A server address is read the way libcurl will use it (its URL parser,
// with its normalisation of hosts like 127.1 or %6c%6fcalhost), so that
// the host checked is the host connected to. It carries no login (the
// password travels in a header of our own), and it is https:// unless it
// names this machine, where nothing crosses a network.
//
// Once discovery has settled where an account lives, the server's answers
// (principal, home, resource hrefs, Location headers) may only point within
// the origins settled: a server can't move our requests, with the password,
// to another host or port.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.hpp"

struct sockaddr;

namespace plumdial::connections {

struct Origin {
  std::string scheme; // http or https
  std::string host;   // lower case; an IPv6 literal in brackets
  int port = 0;       // always given, the scheme's default included
  auto operator<=>(const Origin &) const = default;
};

enum class UrlProblem {
  Unreadable, // not an http(s) URL with a host libcurl can read
  Login,      // user name or password inside the URL
  PlainHttp,  // http:// to another machine
};

// The URL as libcurl reads and sends it, or what is wrong with it as the
// address of a server we send a password to.
struct CheckedUrl {
  std::string url;
  Origin origin;
};
Result<CheckedUrl, UrlProblem> check_server_url(const std::string &url);

// Nothing for a URL libcurl can't read, or one that isn't http(s).
std::optional<Origin> origin_of(const std::string &url);

// Apple's iCloud CalDAV host or one of its partition hosts, over https on 443.
bool is_icloud(const Origin &origin);

// localhost, 127.0.0.0/8 and ::1 written as such (no name lookup).
bool is_loopback_host(std::string_view host);

// An address that leads into this machine or its local networks: loopback,
// private (RFC 1918, fc00::/7, shared 100.64/10), link-local, unspecified,
// and IPv4 inside IPv6 (mapped, NAT64) to any of those.
bool is_private_address(const sockaddr &address);

// The origins one account's requests may reach.
class Destinations {
public:
  // None: an address that isn't one we would send a password to reaches
  // nowhere.
  explicit Destinations(const std::optional<Origin> &given);

  bool allows(const std::string &url) const;
  // Adds the origin of `url`, which comes from us (the address discovery
  // settled on and stored), not from a server's answer.
  void settle(const std::string &url);
  // Whether discovery may follow the server's redirect of its well-known
  // address from `from` to `to` (another origin too, as hosting splits
  // them): to an address we would accept from the user, never from https
  // to http, and never from another machine into this one.
  bool may_discover_at(const std::string &from, const std::string &to) const;
  // A redirect any other request may follow: within the origins, never
  // from https to http.
  bool may_redirect(const std::string &from, const std::string &to) const;

private:
  std::set<Origin> origins_;
  // iCloud answers caldav.icloud.com with a home on the account's
  // partition host, pNN-caldav.icloud.com.
  bool icloud_ = false;
};

} // namespace plumdial::connections
