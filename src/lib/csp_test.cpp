/*
 * Tests the policy in two ways: as exact text, and by its effect on concrete URLs. For the latter,
 * connects extracts the connect-src list from a policy and matches a URL against each source, so
 * the cases state what the page can reach rather than how the sources are spelled. Each case lists
 * URLs that must be reached beside near misses that must not.
 */
#include "csp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plumdial {
namespace {

// Compares the whole string, so a change in directive order or spacing fails here too. With no
// identity origin only the service and the local sockets are listed, and an IP address gets no www
// twin.
TEST(ContentSecurityPolicy, EmbeddedDefaultWithoutIdentityService) {
  EXPECT_EQ(content_security_policy({"http://127.0.0.1:47821", "", ""}),
            "default-src 'self'; connect-src 'self' http://127.0.0.1:47821 ws://127.0.0.1:*; "
            "img-src 'self' data:; font-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'; "
            "base-uri 'none'; form-action 'self'; frame-src 'none'");
}

// Whether the policy's connect-src lets the page (origin app://localhost)
// reach `url`, by the matching rules browsers apply to host sources: scheme,
// host (a "*." wildcard matches subdomains only), and port (the scheme's
// default when the source names none, any for "*").
bool connects(const std::string &policy, const std::string &url) {
  auto at = policy.find("connect-src ");
  // 12 is the length of "connect-src " with its space; the list runs from there to the next
  // semicolon, so the directive must be present and closed by one.
  auto list = policy.substr(at + 12, policy.find(';', at) - at - 12);
  auto scheme_end = url.find("://");
  const std::string scheme = url.substr(0, scheme_end);
  std::string authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find('/'));
  std::string host = authority, port;
  if (auto colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  auto default_port = [](const std::string &s) { return s == "https" || s == "wss" ? "443" : "80"; };
  if (port.empty()) port = default_port(scheme);
  std::size_t from = 0;
  while (from < list.size()) {
    auto to = list.find(' ', from);
    const std::string source = list.substr(from, to == std::string::npos ? std::string::npos : to - from);
    // After the last source, from is set to the list's size, which ends the loop.
    from = to == std::string::npos ? list.size() : to + 1;
    if (source == "'self'") {
      if (scheme == "app" && host == "localhost") return true;
      continue;
    }
    auto sep = source.find("://");
    if (sep == std::string::npos || source.substr(0, sep) != scheme) continue;
    std::string s_host = source.substr(sep + 3), s_port = default_port(scheme);
    if (auto colon = s_host.rfind(':'); colon != std::string::npos) {
      s_port = s_host.substr(colon + 1);
      s_host.resize(colon);
    }
    // For "*.example.com" the suffix compared is ".example.com", 12 characters long. The host must
    // be longer than that, so "a.example.com" matches and the bare "example.com" does not.
    const bool host_ok =
        s_host.starts_with("*.") ? host.size() > s_host.size() - 1 && host.ends_with(s_host.substr(1)) : host == s_host;
    if (host_ok && (s_port == "*" || s_port == port)) return true;
  }
  return false;
}

TEST(ContentSecurityPolicy, ThePageReachesExactlyItsServicesOrigins) {
  struct Case {
    CspOrigins origins;
    std::vector<std::string> reached, refused;
  };
  const std::vector<Case> cases{
      // A two-label identity host, and one on its own port.
      {{"https://www.plumdial.app", "https://auth.example", ""},
       {"https://auth.example/auth/v1/token?grant_type=refresh_token", "wss://auth.example/realtime/v1/websocket",
        "https://www.plumdial.app/api/google/events"},
       {"https://evil.example/", "https://sub.auth.example/", "https://auth.example:8443/"}},
      {{"https://plumdial.app", "https://id.example.com:8443", ""},
       {"https://id.example.com:8443/auth/v1/token", "wss://id.example.com:8443/realtime",
        "https://plumdial.app/api/tasks", "https://www.plumdial.app/api/tasks"},
       {"https://id.example.com/auth/v1/token", "https://other.example.com:8443/", "http://id.example.com:8443/"}},
      {{"https://plumdial.app", "https://abcdefgh.supabase.co", "https://staging.plumdial.app"},
       {"https://abcdefgh.supabase.co/auth/v1/user", "wss://abcdefgh.supabase.co/realtime/v1",
        "https://staging.plumdial.app/api/tasks"},
       {"https://someone-else.supabase.co/auth/v1/user", "https://plumdial.app.evil.example/"}},
      // The embedded default: the local service is also the identity service.
      {{"http://127.0.0.1:47821", "http://127.0.0.1:47821", ""},
       {"http://127.0.0.1:47821/auth/v1/token", "ws://127.0.0.1:47821/", "ws://127.0.0.1:5000/",
        "app://localhost/assets/index.js"},
       {"http://127.0.0.1:47822/", "http://localhost:47821/", "https://example.com/"}},
  };
  for (const auto &c : cases) {
    const auto policy = content_security_policy(c.origins);
    for (const auto &url : c.reached) EXPECT_TRUE(connects(policy, url)) << url << "\n" << policy;
    for (const auto &url : c.refused) EXPECT_FALSE(connects(policy, url)) << url << "\n" << policy;
  }
}

TEST(ContentSecurityPolicy, NoScriptFromElsewhereNoBaseNoForeignFormsNoFrames) {
  const auto policy = content_security_policy({"https://plumdial.app", "https://auth.example", ""});
  // The semicolons matter: "script-src 'self';" is found only if nothing follows 'self' in that
  // directive. frame-src has none because it closes the policy.
  for (const char *directive : {"script-src 'self';", "base-uri 'none';", "form-action 'self';", "frame-src 'none'"}) {
    EXPECT_NE(policy.find(directive), std::string::npos) << directive << "\n" << policy;
  }
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

} // namespace
} // namespace plumdial
