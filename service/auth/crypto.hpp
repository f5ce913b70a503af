// The identity code's view of the service's primitives (common/crypto.hpp),
// plus the one digest only it stores.
#pragma once

#include <string>
#include <string_view>

#include "common/crypto.hpp"

namespace plumdial::auth::crypto {

using namespace plumdial::crypto;

// Tokens are stored only as this digest, so a copy of the database hands out
// no working refresh token, code or e-mail link.
inline std::string token_digest(std::string_view token) { return to_hex(sha256(token)); }

} // namespace plumdial::auth::crypto
