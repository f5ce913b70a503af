// The few primitives the service builds on, all from libsodium: random
// tokens and UUIDs, SHA-256, HMAC-SHA-256, base64url, sealing secrets at rest
// and constant-time comparison. Nothing here knows about HTTP or storage.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plumdial::crypto {

// Call once before any other function here (and before threads start).
// False when libsodium can't initialise, which leaves no safe randomness.
bool initialise();

// base64url without padding, as JWTs and PKCE use it.
std::string base64url(std::string_view bytes);
// Nothing for text that isn't base64url without padding.
std::optional<std::string> base64url_decode(std::string_view text);

std::string to_hex(std::string_view bytes);
std::optional<std::string> from_hex(std::string_view text);

// n bytes from the kernel's CSPRNG.
std::string random_bytes(std::size_t n);
// A URL-safe random token with `bytes` bytes of entropy.
std::string random_token(std::size_t bytes = 32);
// A random version 4 UUID, lower case.
std::string random_uuid();

std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view message);

inline constexpr std::size_t kSealKeyBytes = 32;

// Authenticated encryption (XSalsa20-Poly1305 secretbox) with a fresh random
// nonce: base64url(nonce ‖ ciphertext). The key has kSealKeyBytes bytes.
std::string seal(std::string_view key, std::string_view plaintext);
// Nothing when the text was not sealed with this key or was altered.
std::optional<std::string> unseal(std::string_view key, std::string_view sealed);

// Compares in time that depends only on the lengths.
bool equal_constant_time(std::string_view a, std::string_view b);

} // namespace plumdial::crypto
