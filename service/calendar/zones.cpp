#include "calendar/zones.hpp"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace plumdial::calendar {

namespace {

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
  return Wall{*day} + std::chrono::hours{h} + std::chrono::minutes{mi} + std::chrono::seconds{std::min(s, 59)};
}

std::optional<BasicTime> parse_basic_time(std::string_view text) {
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
    auto wall = parse_wall(dashed(text) + "T" + std::string(text.substr(9, 2)) + ":" +
                           std::string(text.substr(11, 2)) + ":" + std::string(text.substr(13, 2)));
    if (!wall) return std::nullopt;
    if (text.size() == 16) {
      if (text[15] != 'Z') return std::nullopt;
      return BasicTime{.utc = Instant{wall->time_since_epoch()}};
    }
    return BasicTime{.wall = wall};
  }
  return std::nullopt;
}

std::string format_date(Days day) { return date::format("%F", day); }

std::string format_wall(Wall wall) { return date::format("%FT%T", wall); }

std::string format_instant(Instant instant, const date::time_zone *zone) {
  const auto info = zone->get_info(instant);
  const auto wall = Wall{instant.time_since_epoch() + info.offset};
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(info.offset).count();
  const auto magnitude = minutes < 0 ? -minutes : minutes;
  char offset[8];
  std::snprintf(offset, sizeof offset, "%c%02d:%02d", minutes < 0 ? '-' : '+', static_cast<int>(magnitude / 60),
                static_cast<int>(magnitude % 60));
  return format_wall(wall) + offset;
}

std::string compact_utc(Instant instant) { return date::format("%Y%m%dT%H%M%SZ", instant); }

const date::time_zone *find_zone(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (const std::runtime_error &) {
    return nullptr;
  }
}

Instant to_utc(Wall wall, const date::time_zone *zone, bool later) {
  const auto info = zone->get_info(wall);
  // For a gap, `first` is the period before it; for an overlap, the earlier
  // one and `second` the later. Either way this gives the answer described in
  // the header.
  const bool repeated = info.result == date::local_info::ambiguous;
  return Instant{wall.time_since_epoch() - (repeated && later ? info.second.offset : info.first.offset)};
}

bool is_later_of_repeat(Instant instant, const date::time_zone *zone) {
  return to_utc(to_wall(instant, zone), zone) != instant;
}

Wall to_wall(Instant instant, const date::time_zone *zone) {
  return Wall{instant.time_since_epoch() + zone->get_info(instant).offset};
}

} // namespace plumdial::calendar
