#include "auth/rate_limit.hpp"

#include "auth/crypto.hpp"

namespace plumdial::auth {

namespace {

// The longest window of any rule: older buckets can't matter any more.
constexpr std::int64_t kForgetAfterSeconds = 24 * 3600;

} // namespace

Result<bool> RateLimiter::admit(const RateRule &rule, std::string_view subject, std::int64_t now) {
  if (!enabled_ || rule.limit <= 0 || rule.window_seconds <= 0) return true;
  // Subjects are addresses people typed: keep only a digest of them.
  const std::string key = std::string(rule.name) + ":" + crypto::token_digest(subject).substr(0, 32);
  const std::int64_t window_start = now - now % rule.window_seconds;
  auto count = store_.count_event(key, window_start, now - kForgetAfterSeconds);
  if (!count) return count.error();
  return *count <= rule.limit;
}

} // namespace plumdial::auth
