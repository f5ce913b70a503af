// Where the identity service may send a browser after a sign-in, a
// confirmation or a code: a strict allow-list, so that no link the service
// sends or serves can carry a code or a user to somebody else's site.
//
// An address is allowed when its scheme, host (with port) and path equal those
// of an entry exactly. A query is allowed (the code is appended to it); user
// information, a fragment, backslashes, control characters, percent-encoded
// path bytes and "." or ".." segments are not, since browsers and URL parsers
// disagree about them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/url_text.hpp"

namespace plumdial::auth {

inline constexpr std::string_view kAppCallback = "app.plumdial.desktop://auth/callback";

struct RedirectTarget {
  std::string scheme; // lower case
  std::string host;   // lower case, with ":port" when given
  std::string path;
  std::string query; // without "?"
};

// Splits an absolute address, or nothing when it has a shape the allow-list
// refuses outright.
std::optional<RedirectTarget> parse_redirect(std::string_view url);

class RedirectPolicy {
public:
  // The application callback and the pages the service serves itself under
  // each of its own origins ("http://127.0.0.1:47821").
  static RedirectPolicy standard(const std::vector<std::string> &own_origins);

  void allow(std::string_view url); // an entry: scheme://host/path
  bool allows(std::string_view url) const;

private:
  std::vector<RedirectTarget> entries_;
};

// The address with `name=value` added to its query (value percent-encoded).
std::string with_query_parameter(std::string_view url, std::string_view name, std::string_view value);

} // namespace plumdial::auth
