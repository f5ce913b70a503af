// A booking link's settings as the owner sends them, checked and normalised.
// The checks run in a fixed order and the first failure wins, so the owner
// always sees the one sentence about the first thing to fix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/zones.hpp"
#include "common/result.hpp"

namespace plumdial::booking {

struct Window {
  calendar::Instant start;
  calendar::Instant end;
  bool operator==(const Window &) const = default;
};

struct CalendarRef {
  std::string account_id;
  std::string calendar_id;
  bool operator==(const CalendarRef &) const = default;
};

struct BookingSettings {
  std::string title;
  std::string description;
  std::string account_id;
  std::string calendar_id;
  std::vector<CalendarRef> conflict_calendars; // always holds the booking calendar
  int duration_minutes = 30;
  std::string timezone;
  std::vector<Window> windows; // sorted by start, not overlapping
  int buffer_before = 0;
  int buffer_after = 0;
  int notice_minutes = 120;
  std::optional<int> max_per_day;
  std::optional<calendar::Instant> expires_at;
  std::string question;
};

struct BookingError {
  std::string message;
  int status = 400;
};

inline constexpr std::size_t kMaxWindows = 100;
inline constexpr std::size_t kMaxConflictCalendars = 50;
inline constexpr std::chrono::hours kLongestWindow{24};
inline constexpr std::chrono::milliseconds kFurthestWindowEnd{15'552'000'000};

// ISO 8601 with a zone (Z or ±HH:MM), seconds and fractions optional.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> parse_instant(std::string_view text);
// 2026-10-14T07:00:00.000Z
std::string instant_text(calendar::Instant instant);

Result<BookingSettings, BookingError> validate_booking_settings(const nlohmann::json &settings, calendar::Instant now);

// The settings as they are stored and sent back: the field names of the wire.
nlohmann::json settings_json(const BookingSettings &settings);
nlohmann::json window_json(const Window &window);

} // namespace plumdial::booking
