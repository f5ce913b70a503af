// Dates, wall times and instants, and the conversion between wall time and
// UTC in an IANA zone (Howard Hinnant's date/tz on the system's tzdata).
//
// libical converts wall times itself, but gets DST gaps and ambiguous times
// wrong; every wall↔UTC conversion in the service goes through here instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

namespace plumdial::calendar {

using Days = date::local_days;
using Wall = date::local_seconds;
using Instant = date::sys_seconds;

// "YYYY-MM-DD" with a real calendar day, or nothing.
std::optional<Days> parse_date(std::string_view text);
// "YYYY-MM-DDTHH:MM:SS", or nothing.
std::optional<Wall> parse_wall(std::string_view text);

// An iCalendar date or date-time in its basic form, as repeat rules and
// occurrence ids write them: 20261021 (a date), 20261021T090000 (a floating
// wall time) or 20261021T070000Z (UTC). Exactly one member is set.
struct BasicTime {
  std::optional<Days> day = std::nullopt;
  std::optional<Wall> wall = std::nullopt;
  std::optional<Instant> utc = std::nullopt;
};
std::optional<BasicTime> parse_basic_time(std::string_view text);

std::string format_date(Days day);
std::string format_wall(Wall wall);
// ISO 8601 with the zone's offset at that instant: 2026-10-14T09:00:00+02:00.
std::string format_instant(Instant instant, const date::time_zone *zone);
// 20261014T070000Z, the compact UTC form of occurrence ids.
std::string compact_utc(Instant instant);

// The IANA zone of that name, or nullptr.
const date::time_zone *find_zone(std::string_view name);

// A wall time that falls into a DST gap means the same elapsed time after the
// offset in force before the gap (02:30 on a spring-forward night is 03:30); a
// wall time that occurs twice (the clocks set back) means the first of the
// two, unless `later` asks for the second. Python's zoneinfo reads wall times
// the same way with fold=0 and fold=1, and so does the web UI.
Instant to_utc(Wall wall, const date::time_zone *zone, bool later = false);
Wall to_wall(Instant instant, const date::time_zone *zone);
// Whether `instant` is the second of the two instants its wall time names in
// `zone`: what an event stored as a wall time must remember to come back at
// the same instant.
bool is_later_of_repeat(Instant instant, const date::time_zone *zone);

} // namespace plumdial::calendar
