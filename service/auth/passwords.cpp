/*
 * Hashes and checks passwords with a bounded number of computations at once. hash and verify each
 * take a slot through acquire, run libsodium outside the mutex and give the slot back through
 * release.
 */
#include "auth/passwords.hpp"

#include <stdexcept>

#include <sodium.h>

namespace plumdial::auth {

PasswordLimits interactive_limits() { return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE}; }

PasswordLimits minimum_limits() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

// Zero concurrency becomes one, since without a slot every call would time out.
PasswordHasher::PasswordHasher(PasswordLimits limits, std::size_t concurrency, std::chrono::milliseconds queue_timeout)
    : limits_(limits), free_(concurrency == 0 ? 1 : concurrency), queue_timeout_(queue_timeout) {
  char encoded[crypto_pwhash_STRBYTES];
  // A hash of a random password: no input can match it, and checking against
  // it costs the same as checking a real one.
  const std::string decoy = "decoy-" + std::to_string(randombytes_random());
  if (crypto_pwhash_str_alg(encoded, decoy.data(), decoy.size(), limits_.ops, limits_.memory_bytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("not enough memory to hash a password");
  }
  decoy_hash_ = encoded;
}

// Takes a slot only when it returns true, so a caller that gets false must not call release.
bool PasswordHasher::acquire() {
  std::unique_lock lock(mutex_);
  if (!available_.wait_for(lock, queue_timeout_, [&] { return free_ > 0; })) return false;
  --free_;
  return true;
}

void PasswordHasher::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  // One freed slot can serve one waiter; notifying after unlocking lets it take the mutex at once.
  available_.notify_one();
}

std::optional<std::string> PasswordHasher::hash(std::string_view password) {
  if (!acquire()) return std::nullopt;
  char encoded[crypto_pwhash_STRBYTES];
  const int status = crypto_pwhash_str_alg(encoded, password.data(), password.size(), limits_.ops, limits_.memory_bytes,
                                           crypto_pwhash_ALG_ARGON2ID13);
  // Comes before the status check so that a failed hash returns its slot too.
  release();
  if (status != 0) return std::nullopt;
  return std::string(encoded);
}

PasswordHasher::Outcome PasswordHasher::verify(std::string_view password, const std::optional<std::string> &stored) {
  if (!acquire()) return Outcome::Busy;
  const std::string &against = stored ? *stored : decoy_hash_;
  const int status = crypto_pwhash_str_verify(against.c_str(), password.data(), password.size());
  release();
  // Without a stored hash the answer is Mismatch, whatever the decoy comparison gave.
  return status == 0 && stored ? Outcome::Match : Outcome::Mismatch;
}

} // namespace plumdial::auth
