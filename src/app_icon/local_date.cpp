#include "local_date.hpp"

#include <array>
#include <cstdio>

namespace plumdial::app_icon {

namespace {

std::tm local_time_at(std::time_t t) {
  // localtime_r, unlike localtime, need not look at the zone again; tzset re-reads TZ and, when
  // that is unset, /etc/localtime if the file changed since it was last read.
  tzset();
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

} // namespace

LocalDate local_date_at(std::time_t t) {
  std::tm tm = local_time_at(t);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string iso_date(const LocalDate &date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::string_view month_abbreviation(int month) {
  static constexpr std::array<std::string_view, 12> names = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (month < 1 || month > 12) return {};
  return names[static_cast<std::size_t>(month - 1)];
}

std::time_t next_local_midnight(std::time_t t) {
  std::tm tm = local_time_at(t);
  tm.tm_mday += 1; // mktime normalises the overflow into the next month or year
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::time_t midnight = std::mktime(&tm);
  // mktime moves a skipped 00:00 forward or backward depending on the zone data; never answer
  // an instant that is not after `t`, so a timer armed with it cannot fire in a loop.
  if (midnight == static_cast<std::time_t>(-1) || midnight <= t) return t + 3600;
  return midnight;
}

} // namespace plumdial::app_icon
