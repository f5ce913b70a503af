#pragma once
// Instants written as UTC text (ISO 8601 answers, mail dates, file stamps).
#include <cstdint>
#include <string>

namespace plumdial {

// `seconds` since the Unix epoch, formatted in UTC with a strftime pattern.
std::string format_utc(std::int64_t seconds, const char *pattern);

} // namespace plumdial
