// Text as it goes into an address: the identity links and the providers'
// calendar requests encode their parameters the same way.
#pragma once

#include <string>
#include <string_view>

namespace plumdial {

// Every byte but the unreserved ones (RFC 3986: letters, digits, "-._~") as
// %XX, upper-case hex.
std::string percent_encode(std::string_view text);

} // namespace plumdial
