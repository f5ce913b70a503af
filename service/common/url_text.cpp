/*
 * Escapes byte by byte, so a UTF-8 character of several bytes becomes several groups: é (C3 A9)
 * gives %C3%A9.
 */
#include "common/url_text.hpp"

#include <cctype>

namespace plumdial {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, since isalnum is undefined for negative values.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

} // namespace plumdial
