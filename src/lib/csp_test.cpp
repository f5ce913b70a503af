#include "csp.hpp"

#include <gtest/gtest.h>

namespace plumdial {
namespace {

TEST(ContentSecurityPolicy, EmbeddedDefaultWithoutIdentityService) {
  EXPECT_EQ(content_security_policy({"http://127.0.0.1:47821", "", ""}),
            "default-src 'self'; connect-src 'self' http://127.0.0.1:47821 ws://127.0.0.1:*; "
            "img-src 'self' data:; font-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'");
}

TEST(ContentSecurityPolicy, ConnectSourcesForDeployedOrigins) {
  struct Case {
    CspOrigins origins;
    std::string connect;
  };
  const Case cases[] = {
      {{"https://plumdial.app", "https://abcdefgh.supabase.co", "https://staging.plumdial.app"},
       "connect-src 'self' https://*.supabase.co wss://*.supabase.co https://plumdial.app https://www.plumdial.app "
       "https://staging.plumdial.app https://www.staging.plumdial.app ws://127.0.0.1:*;"},
      {{"http://127.0.0.1:47821", "http://127.0.0.1:47821", ""},
       "connect-src 'self' http://127.0.0.1:47821 ws://127.0.0.1:47821 ws://127.0.0.1:*;"},
      {{"https://www.plumdial.app", "https://auth.example", ""},
       "connect-src 'self' https://*.auth.example wss://*.auth.example https://www.plumdial.app ws://127.0.0.1:*;"},
  };
  for (const auto& c : cases) {
    const auto policy = content_security_policy(c.origins);
    EXPECT_NE(policy.find(c.connect), std::string::npos) << policy;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  }
}

}  // namespace
}  // namespace plumdial
