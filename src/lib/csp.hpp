#pragma once
// The content security policy sent with every page the shell serves.
#include <string>
#include <string_view>

namespace plumdial {

struct CspOrigins {
  std::string_view service;  // the calendar service origin
  std::string_view identity; // the identity service origin; empty when the build has none
  std::string_view staging;  // the maker's staging web host; empty when there is none
};

std::string content_security_policy(const CspOrigins &origins);

} // namespace plumdial
