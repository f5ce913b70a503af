#pragma once
// The local calendar date the today designs show, and when it next turns over.
#include <ctime>
#include <string>
#include <string_view>

namespace plumdial::app_icon {

struct LocalDate {
  int year = 1970;
  int month = 1; // 1 to 12
  int day = 1;
  friend bool operator==(const LocalDate &, const LocalDate &) = default;
};

// The Gregorian date at `t` in the process's current time zone. The zone is looked up again on
// every call, so a change of TZ or, when TZ is unset, of /etc/localtime takes effect at once.
LocalDate local_date_at(std::time_t t);

// yyyy-MM-dd
std::string iso_date(const LocalDate &date);

// JAN … DEC, whatever the user's locale; empty outside 1 to 12.
std::string_view month_abbreviation(int month);

// The first instant after `t` that falls on the next local date. Where a zone skips midnight
// (a daylight-saving change at 00:00) that is the first existing time of that day.
std::time_t next_local_midnight(std::time_t t);

} // namespace plumdial::app_icon
