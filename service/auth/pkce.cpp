/*
 * Checks the form of PKCE verifiers and challenges, and matches a verifier by hashing it again and
 * comparing the result with the challenge.
 */
#include "auth/pkce.hpp"

#include <algorithm>
#include <cctype>

#include "auth/crypto.hpp"
#include "http/request.hpp"

namespace plumdial::auth::pkce {

namespace {

// Takes unsigned char because std::isalnum is undefined for negative values.
bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool base64url_char(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; }

} // namespace

bool valid_verifier(std::string_view verifier) {
  return verifier.size() >= 43 && verifier.size() <= 128 && std::ranges::all_of(verifier, unreserved);
}

bool valid_challenge(std::string_view challenge) {
  // SHA-256 gives 32 bytes, which is 43 base64url characters without padding.
  return challenge.size() == 43 && std::ranges::all_of(challenge, base64url_char);
}

bool supported_method(std::string_view method) { return http::equals_ignoring_case(method, "s256"); }

std::string s256_challenge(std::string_view verifier) { return crypto::base64url(crypto::sha256(verifier)); }

bool verifier_matches(std::string_view verifier, std::string_view challenge) {
  if (!valid_verifier(verifier)) return false;
  return crypto::equal_constant_time(s256_challenge(verifier), challenge);
}

} // namespace plumdial::auth::pkce
