/*
 * Turns calendar text into days, wall times and instants and back, and converts between wall time
 * and UTC through a time zone's rules. The extended parsers do the checking: the basic form is
 * rewritten with separators and handed to them, so both forms obey the same limits. Writing splits
 * a time into civil fields and fills a small buffer, falling back to the date library for years
 * outside four digits. The functions keep no state between calls, and those taking a zone
 * dereference it unchecked, so a null from the lookup must be caught first.
 */
#include "calendar/zones.hpp"

#include <charconv>
#include <optional>
#include <cstdio>
#include <stdexcept>

namespace plumdial::calendar {

namespace {

// Checking each character first keeps out signs and spaces, and `out` is untouched on failure. The
// conversion result can be ignored because callers ask for at most four digits.
bool read_number(std::string_view text, std::size_t at, std::size_t width, int &out) {
  if (at + width > text.size()) return false;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  std::from_chars(text.data() + at, text.data() + at + width, out);
  return true;
}

} // namespace

std::optional<Days> parse_date(std::string_view text) {
  int y = 0, m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!read_number(text, 0, 4, y) || !read_number(text, 5, 2, m) || !read_number(text, 8, 2, d)) return std::nullopt;
  date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)}, date::day{static_cast<unsigned>(d)}};
  // Digits alone don't make a date: 2023-02-29 gets this far and is refused here.
  if (!ymd.ok()) return std::nullopt;
  return Days{ymd};
}

std::optional<Wall> parse_wall(std::string_view text) {
  if (text.size() != 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
  auto day = parse_date(text.substr(0, 10));
  int h = 0, mi = 0, s = 0;
  if (!day || !read_number(text, 11, 2, h) || !read_number(text, 14, 2, mi) || !read_number(text, 17, 2, s)) {
    return std::nullopt;
  }
  if (h > 23 || mi > 59 || s > 60) return std::nullopt;
  // A leap second is accepted but held at 59, so 23:59:60 becomes 23:59:59 and stays on its day.
  return Wall{*day} + std::chrono::hours{h} + std::chrono::minutes{mi} + std::chrono::seconds{std::min(s, 59)};
}

std::optional<BasicTime> parse_basic_time(std::string_view text) {
  // Needs at least eight characters, since substr throws past the end; both uses check the length
  // first.
  auto dashed = [](std::string_view basic) {
    return std::string(basic.substr(0, 4)) + "-" + std::string(basic.substr(4, 2)) + "-" +
           std::string(basic.substr(6, 2));
  };
  if (text.size() == 8) {
    auto day = parse_date(dashed(text));
    if (!day) return std::nullopt;
    return BasicTime{.day = day};
  }
  if ((text.size() == 15 || text.size() == 16) && text[8] == 'T') {
    auto wall = parse_wall(dashed(text) + "T" + std::string(text.substr(9, 2)) + ":" + std::string(text.substr(11, 2)) +
                           ":" + std::string(text.substr(13, 2)));
    if (!wall) return std::nullopt;
    if (text.size() == 16) {
      if (text[15] != 'Z') return std::nullopt;
      // The Z form is already UTC, so its clock reading is taken as the instant with no zone
      // involved.
      return BasicTime{.utc = Instant{wall->time_since_epoch()}};
    }
    return BasicTime{.wall = wall};
  }
  return std::nullopt;
}

namespace {

// The feed writes two or three of these for every occurrence; through
// iostreams they were a tenth of a feed's time. Years 0…9999 are written by
// hand, anything else by the library.
struct Civil {
  int year;
  unsigned month, day;
  long long seconds_of_day;
};

std::optional<Civil> civil(date::days since_epoch, long long seconds_of_day) {
  const date::year_month_day ymd{date::sys_days{since_epoch}};
  const int year = static_cast<int>(ymd.year());
  if (!ymd.ok() || year < 0 || year > 9999) return std::nullopt;
  return Civil{year, static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), seconds_of_day};
}

// Fills from the right, padding with zeros, and returns the position after the field so calls can
// be chained: 7 at width 2 gives "07".
char *digits(char *out, long long value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  return out + width;
}

// "YYYY-MM-DD", then with `clock` "THH:MM:SS".
std::string write_civil(const Civil &c, bool clock, bool compact) {
  // The longest form takes 19 characters; no terminator is needed because the string is built from
  // the two pointers.
  char buffer[24];
  char *p = digits(buffer, c.year, 4);
  if (!compact) *p++ = '-';
  p = digits(p, c.month, 2);
  if (!compact) *p++ = '-';
  p = digits(p, c.day, 2);
  if (clock) {
    *p++ = 'T';
    p = digits(p, c.seconds_of_day / 3600, 2);
    if (!compact) *p++ = ':';
    p = digits(p, c.seconds_of_day / 60 % 60, 2);
    if (!compact) *p++ = ':';
    p = digits(p, c.seconds_of_day % 60, 2);
    if (compact) *p++ = 'Z';
  }
  return std::string(buffer, p);
}

// Flooring keeps the remainder within 0 to 86399 before 1970 too: one second before the epoch is
// day -1, second 86399.
template <class Clock> std::optional<Civil> civil_of(std::chrono::time_point<Clock, std::chrono::seconds> t) {
  const auto day = date::floor<date::days>(t);
  return civil(day.time_since_epoch(), (t - day).count());
}

} // namespace

std::string format_date(Days day) {
  if (auto c = civil(day.time_since_epoch(), 0)) return write_civil(*c, false, false);
  return date::format("%F", day);
}

std::string format_wall(Wall wall) {
  if (auto c = civil_of(wall)) return write_civil(*c, true, false);
  return date::format("%FT%T", wall);
}

std::string format_instant(Instant instant, const date::time_zone *zone) {
  const auto info = zone->get_info(instant);
  const auto wall = Wall{instant.time_since_epoch() + info.offset};
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(info.offset).count();
  // The sign is written separately because an offset of -30 minutes has an hour part of 0, which
  // would lose it.
  const auto magnitude = minutes < 0 ? -minutes : minutes;
  char offset[8];
  std::snprintf(offset, sizeof offset, "%c%02d:%02d", minutes < 0 ? '-' : '+', static_cast<int>(magnitude / 60),
                static_cast<int>(magnitude % 60));
  return format_wall(wall) + offset;
}

std::string compact_utc(Instant instant) {
  if (auto c = civil_of(instant)) return write_civil(*c, true, true);
  return date::format("%Y%m%dT%H%M%SZ", instant);
}

const date::time_zone *find_zone(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (const std::runtime_error &) {
    return nullptr;
  }
}

// In New York, 01:30 on the autumn change day is 05:30 UTC, or 06:30 with `later`. The skipped
// 02:30 in spring becomes 07:30 UTC, which reads back as 03:30.
Instant to_utc(Wall wall, const date::time_zone *zone, bool later) {
  const auto info = zone->get_info(wall);
  // For a gap, `first` is the period before it; for an overlap, the earlier
  // one and `second` the later. Either way this gives the answer described in
  // the header.
  const bool repeated = info.result == date::local_info::ambiguous;
  return Instant{wall.time_since_epoch() - (repeated && later ? info.second.offset : info.first.offset)};
}

// A round trip through wall time lands on the first pass, so just the second pass of a repeated
// hour comes back different.
bool is_later_of_repeat(Instant instant, const date::time_zone *zone) {
  return to_utc(to_wall(instant, zone), zone) != instant;
}

Wall to_wall(Instant instant, const date::time_zone *zone) {
  return Wall{instant.time_since_epoch() + zone->get_info(instant).offset};
}

} // namespace plumdial::calendar
