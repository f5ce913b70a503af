// Proof Key for Code Exchange (RFC 7636), S256 only: a "plain" challenge is
// the verifier itself, so anyone who sees the authorize address could redeem
// the code.
#pragma once

#include <string>
#include <string_view>

namespace plumdial::auth::pkce {

// 43 to 128 characters of A–Z a–z 0–9 - . _ ~
bool valid_verifier(std::string_view verifier);

// A challenge as S256 produces it: 43 characters of base64url.
bool valid_challenge(std::string_view challenge);

// "s256" in any letter case.
bool supported_method(std::string_view method);

// base64url(SHA-256(verifier)).
std::string s256_challenge(std::string_view verifier);

// True when the verifier is well formed and hashes to the challenge; compared
// in constant time.
bool verifier_matches(std::string_view verifier, std::string_view challenge);

} // namespace plumdial::auth::pkce
