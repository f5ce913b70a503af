/*
 * Formats through a fixed 64-byte buffer; a result over 63 characters makes strftime return 0,
 * giving an empty string.
 */
#include "common/utc_text.hpp"

#include <ctime>

namespace plumdial {

std::string format_utc(std::int64_t seconds, const char *pattern) {
  const std::time_t time = seconds;
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, pattern, &utc);
  return std::string(text, length);
}

} // namespace plumdial
