// Rate limits of the identity endpoints: fixed windows counted in the store,
// so they hold across restarts. Each rule counts per subject (an e-mail
// address or a client address); a request over any limit it falls under is
// refused with 429 before it costs a password hash or sends a mail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "storage/auth_store.hpp"

namespace plumdial::auth {

struct RateRule {
  std::string_view name;
  std::int64_t limit = 0;          // events allowed per window
  std::int64_t window_seconds = 0; // windows start at multiples of this
};

// The limits in force. A loopback service sees every local client under one
// address, so the per-address limits are generous and the per-e-mail ones
// strict.
struct RateLimits {
  RateRule sign_in_per_email{"sign-in:email", 10, 300};    // password attempts for one account
  RateRule sign_in_per_client{"sign-in:client", 100, 300}; // password attempts from one address
  RateRule sign_up_per_client{"sign-up:client", 60, 3600}; // accounts created from one address
  RateRule mail_per_recipient{"mail:recipient", 3, 600};   // confirmation and reset mails to one address
  RateRule mail_per_client{"mail:client", 30, 3600};       // mails asked for from one address
  RateRule token_per_client{"token:client", 300, 300};     // refreshes and code exchanges
  RateRule verify_per_client{"verify:client", 100, 300};   // e-mail links and reset pages
};

class RateLimiter {
public:
  RateLimiter(storage::AuthStore &store, RateLimits limits, bool enabled)
      : store_(store), limits_(limits), enabled_(enabled) {}

  const RateLimits &limits() const { return limits_; }

  // Counts the event; false when it goes over the rule's limit.
  Result<bool> admit(const RateRule &rule, std::string_view subject, std::int64_t now);

private:
  storage::AuthStore &store_;
  RateLimits limits_;
  bool enabled_;
};

} // namespace plumdial::auth
