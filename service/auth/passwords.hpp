// Password hashes: argon2id through libsodium, stored in its self-describing
// string form ($argon2id$v=19$m=…,t=…,p=…$salt$hash), so the limits can rise
// later without breaking stored hashes.
//
// Each hash takes ~64 MiB and a core for ~0.2 s at the interactive limits, so
// a burst of sign-ins could exhaust memory. At most `concurrency` hashes run
// at once; the rest wait their turn, and a caller that waits longer than
// `queue_timeout` gets Busy instead of piling up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace plumdial::auth {

struct PasswordLimits {
  unsigned long long ops;
  std::size_t memory_bytes;
};

// libsodium's interactive limits (2 passes, 64 MiB).
PasswordLimits interactive_limits();
// The smallest limits libsodium allows, for tests that hash many passwords.
PasswordLimits minimum_limits();

class PasswordHasher {
public:
  enum class Outcome { Match, Mismatch, Busy };

  PasswordHasher(PasswordLimits limits, std::size_t concurrency,
                 std::chrono::milliseconds queue_timeout = std::chrono::seconds(10));

  // The encoded hash, or nothing when the hasher is busy or out of memory.
  std::optional<std::string> hash(std::string_view password);

  // Compares against a stored hash. With no stored hash (an unknown address)
  // it still hashes, so a missing account takes as long as a wrong password.
  Outcome verify(std::string_view password, const std::optional<std::string> &stored);

private:
  class Slot;
  bool acquire();
  void release();

  PasswordLimits limits_;
  std::size_t free_;
  std::chrono::milliseconds queue_timeout_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::string decoy_hash_;
};

} // namespace plumdial::auth
