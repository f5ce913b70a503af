#include "auth/rate_limit.hpp"

#include "auth/crypto.hpp"

namespace plumdial::auth {

namespace {

// The longest window of any rule: older buckets can't matter any more.
constexpr std::int64_t kForgetAfterSeconds = 24 * 3600;

// Every loopback address is this machine: 127.0.0.2…127.255.255.255 and ::1
// share one budget with 127.0.0.1, or a local caller could pick a fresh
// address, and with it a fresh budget, for every try.
std::string_view budget_of(std::string_view subject) {
  if (subject.find('@') != std::string_view::npos) return subject;
  if (subject.starts_with("127.") || subject == "::1" || subject.starts_with("::ffff:127.")) return "loopback";
  return subject;
}

} // namespace

Result<bool> RateLimiter::admit(const RateRule &rule, std::string_view subject, std::int64_t now) {
  if (!enabled_ || rule.limit <= 0 || rule.window_seconds <= 0) return true;
  // Subjects are addresses people typed: keep only a digest of them.
  const std::string key = std::string(rule.name) + ":" + crypto::token_digest(budget_of(subject)).substr(0, 32);
  const std::int64_t window_start = now - now % rule.window_seconds;
  auto count = store_.count_event(key, window_start, now - kForgetAfterSeconds);
  if (!count) return count.error();
  return *count <= rule.limit;
}

} // namespace plumdial::auth
