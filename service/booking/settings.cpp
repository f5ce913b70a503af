/*
 * Turns the owner's JSON into a BookingSettings that the rest of the booking code can use without
 * checking again, and turns it back into JSON for storage. validate_booking_settings reads the
 * fields one group at a time through small helpers that return nothing for a bad value, and it
 * alone picks the sentence the owner sees. Times come in through parse_instant to the millisecond
 * and go out through instant_text in whole seconds. settings_json writes the same field names the
 * validator reads.
 */
#include "booking/settings.hpp"

#include <algorithm>
#include <cmath>
#include <regex>

#include "booking/texts.hpp"
#include "common/text.hpp"

namespace plumdial::booking {

namespace {

using std::chrono::milliseconds;
using Millis = std::chrono::sys_time<milliseconds>;

BookingError fail(std::string_view message) { return BookingError{std::string(message), 400}; }

std::string trimmed(std::string_view text) {
  // The unsigned char parameter matters: isspace is undefined for negative values, which bytes of
  // non-ASCII UTF-8 text would be where char is signed.
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A whole number as JavaScript sees one: 30 and 30.0 both are.
std::optional<std::int64_t> integer(const nlohmann::json &value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Below 9e15 a double still holds every whole number exactly and fits in 64 bits, so the cast
    // loses nothing. 30.5, infinities and larger values are refused.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// A text field trimmed and within [least, most] characters; absent reads as
// empty.
std::optional<std::string> text_field(const nlohmann::json &settings, const char *name, std::size_t least,
                                      std::size_t most) {
  // A missing or null field stays empty and goes through the same length check, so `least` decides
  // whether it is required: 1 refuses it, 0 lets it pass as empty.
  std::string value;
  if (settings.contains(name) && !settings[name].is_null()) {
    if (!settings[name].is_string()) return std::nullopt;
    value = trimmed(settings[name].get<std::string>());
  }
  // Counted in characters, not bytes, and after trimming, so accented letters don't use up the
  // limit faster and spaces alone can't fill a required field.
  const auto length = text::utf8_length(value);
  if (length < least || length > most) return std::nullopt;
  return value;
}

// Unlike text_field this takes the value itself, has no notion of absent, and refuses an empty id
// whatever the limit.
std::optional<std::string> id_text(const nlohmann::json &value, std::size_t most) {
  if (!value.is_string()) return std::nullopt;
  auto id = trimmed(value.get<std::string>());
  if (id.empty() || text::utf8_length(id) > most) return std::nullopt;
  return id;
}

// An integer field in [least, most]; `absent` when missing (nothing: required).
std::optional<int> int_field(const nlohmann::json &settings, const char *name, int least, int most, int absent) {
  // `absent` is returned without the range check, so a caller may pass a value outside the range
  // as a marker for "not given".
  if (!settings.contains(name) || settings[name].is_null()) return absent;
  auto value = integer(settings[name]);
  if (!value || *value < least || *value > most) return std::nullopt;
  return static_cast<int>(*value);
}

} // namespace

std::optional<Millis> parse_instant(std::string_view text) {
  // Read here rather than with date::parse, whose error paths leave fields
  // that gcc can't prove set; the form is small enough to check whole.
  static const std::regex form(
      R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|([+-])(\d{2}):(\d{2})))");
  // The longest text the form can match has 35 characters, so this turns away no valid input and
  // keeps the regex from running over long ones.
  if (text.size() > 40) return std::nullopt;
  const std::string input(text);
  std::smatch m;
  if (!std::regex_match(input, m, form)) return std::nullopt;
  // Groups 1 to 5 are the date, hour and minute, 6 the seconds, 7 the fraction, 9 to 11 the
  // offset's sign, hours and minutes. The form allows digits only and at most four in the groups
  // read this way, so stoi can't fail.
  const auto n = [&](int i) { return std::stoi(m[i].str()); };
  const date::year_month_day day{date::year(n(1)), date::month(static_cast<unsigned>(n(2))),
                                 date::day(static_cast<unsigned>(n(3)))};
  const int seconds = m[6].matched ? n(6) : 0;
  // The form checks digits, not meaning: 2026-02-30 and 25:10 match it and are stopped here. So
  // are 24:00 and a leap second written as 60.
  if (!day.ok() || n(4) > 23 || n(5) > 59 || seconds > 59) return std::nullopt;
  Millis at =
      date::sys_days(day) + std::chrono::hours(n(4)) + std::chrono::minutes(n(5)) + std::chrono::seconds(seconds);
  if (m[7].matched) {
    // Padded with zeros and cut to three digits to get milliseconds: "5" becomes 500, "1234"
    // becomes 123. Digits past the third are dropped, not rounded.
    const auto digits = (m[7].str() + "000").substr(0, 3);
    at += std::chrono::milliseconds(std::stoi(digits));
  }
  if (m[9].matched) {
    if (n(10) > 23 || n(11) > 59) return std::nullopt;
    const auto offset = std::chrono::hours(n(10)) + std::chrono::minutes(n(11));
    // The offset says how far local time is ahead of UTC, so it is taken away: 09:00+02:00 becomes
    // 07:00Z and 09:00-02:00 becomes 11:00Z. With Z group 9 is unmatched and nothing is shifted.
    at += m[9] == "+" ? -offset : offset;
  }
  return at;
}

std::string instant_text(calendar::Instant instant) {
  // The fraction is a fixed text, since anything below a second has been floored away.
  // parse_instant reads the result back to the same second.
  return date::format("%FT%T", date::floor<std::chrono::seconds>(instant)) + ".000Z";
}

Result<BookingSettings, BookingError> validate_booking_settings(const nlohmann::json &settings, calendar::Instant now) {
  if (!settings.is_object()) return fail(texts::kCheckDetails);
  BookingSettings out;

  // Checked first because the windows below are measured against it. Only 15, 30, 45 and 60 pass:
  // 70 fails the range test, 20 the test for quarter hours, each with its own message.
  const auto duration = settings.contains("duration_minutes") ? integer(settings["duration_minutes"]) : std::nullopt;
  if (!duration || *duration < 15 || *duration > 60) return fail(texts::kCheckOptions);
  if (*duration % 15 != 0) return fail(texts::kDuration);
  out.duration_minutes = static_cast<int>(*duration);

  const auto windows = settings.contains("windows") ? settings["windows"] : nlohmann::json();
  if (!windows.is_array() || windows.empty() || windows.size() > kMaxWindows) return fail(texts::kWindowCount);
  const Millis now_ms = now;
  for (const auto &window : windows) {
    if (!window.is_object()) return fail(texts::kWindowShape);
    const auto read = [&](const char *name) -> std::optional<Millis> {
      if (!window.contains(name) || !window[name].is_string()) return std::nullopt;
      return parse_instant(window[name].get<std::string>());
    };
    const auto start = read("start"), end = read("end");
    if (!start || !end) return fail(texts::kWindowRange);
    const auto length = *end - *start;
    const bool whole = start->time_since_epoch() % std::chrono::minutes(1) == milliseconds(0) &&
                       end->time_since_epoch() % std::chrono::minutes(1) == milliseconds(0);
    // A window must fit at least one booking, last no more than 24 hours, end in the future and
    // end within 180 days, with both ends on a full minute. Its start may already be past: at
    // 10:00 a window from 09:00 to 12:00 is accepted.
    if (length < std::chrono::minutes(out.duration_minutes) || length > kLongestWindow || *end <= now_ms ||
        *end > now_ms + kFurthestWindowEnd || !whole) {
      return fail(texts::kWindowRange);
    }
    out.windows.push_back({date::floor<std::chrono::seconds>(*start), date::floor<std::chrono::seconds>(*end)});
  }
  // The texts sort as the instants do, all being written alike.
  std::ranges::stable_sort(out.windows, {}, &Window::start);
  // With the windows sorted and none of them empty, comparing neighbours is enough to find any
  // overlap. Touching is allowed: 09:00 to 10:00 may be followed by 10:00 to 11:00, but not by
  // 09:45 to 11:00.
  for (std::size_t i = 1; i < out.windows.size(); ++i) {
    if (out.windows[i].start < out.windows[i - 1].end) return fail(texts::kWindowsOverlap);
  }

  const auto conflicts = settings.contains("conflict_calendars") ? settings["conflict_calendars"] : nlohmann::json();
  // The field must be sent, though the list may be empty. The limit counts entries as they came,
  // before repeats are dropped below.
  if (!conflicts.is_array() || conflicts.size() > kMaxConflictCalendars) return fail(texts::kConflictCount);
  for (const auto &entry : conflicts) {
    if (!entry.is_object() || !entry.contains("accountId") || !entry.contains("calendarId")) {
      return fail(texts::kDetails);
    }
    auto account = id_text(entry["accountId"], 500);
    auto calendar = id_text(entry["calendarId"], 1000);
    if (!account || !calendar) return fail(texts::kDetails);
    CalendarRef ref{*account, *calendar};
    if (std::ranges::find(out.conflict_calendars, ref) == out.conflict_calendars.end()) {
      out.conflict_calendars.push_back(std::move(ref));
    }
  }

  auto account = settings.contains("account_id") ? id_text(settings["account_id"], 500) : std::nullopt;
  auto calendar = settings.contains("calendar_id") ? id_text(settings["calendar_id"], 1000) : std::nullopt;
  if (!account || !calendar) return fail(texts::kDetails);
  out.account_id = *account;
  out.calendar_id = *calendar;
  const CalendarRef booking_calendar{out.account_id, out.calendar_id};
  // Adding the booking calendar here keeps the promise that the conflict list holds it, even if
  // the owner left it out.
  if (std::ranges::find(out.conflict_calendars, booking_calendar) == out.conflict_calendars.end()) {
    out.conflict_calendars.push_back(booking_calendar);
  }
  // Needed a second time because the list may just have grown: 50 other calendars pass the first
  // check, and the booking calendar makes 51.
  if (out.conflict_calendars.size() > kMaxConflictCalendars) return fail(texts::kConflictCountWithBooking);

  if (settings.contains("expires_at") && !settings["expires_at"].is_null()) {
    const auto &value = settings["expires_at"];
    if (!value.is_string()) return fail(texts::kExpiry);
    const auto raw = value.get<std::string>();
    const auto at = raw.size() <= 50 && !trimmed(raw).empty() ? parse_instant(trimmed(raw)) : std::nullopt;
    if (!at || *at <= now_ms) return fail(texts::kExpiry);
    // Rounded up, so that a link doesn't expire before the moment asked for: 12:00:00.500 is kept
    // as 12:00:01.
    out.expires_at = date::ceil<std::chrono::seconds>(*at);
  }

  auto title = text_field(settings, "title", 1, 120);
  auto description = text_field(settings, "description", 0, 1000);
  if (!title || !description) return fail(texts::kDetails);
  out.title = *title;
  out.description = *description;
  if (!settings.contains("timezone") || !settings["timezone"].is_string()) return fail(texts::kDetails);
  auto zone = text_field(settings, "timezone", 1, 100);
  if (!zone) return fail(texts::kDetails);
  if (!calendar::find_zone(*zone)) return fail(texts::kTimezone);
  out.timezone = *zone;

  auto before = int_field(settings, "buffer_before", 0, 120, 0);
  auto after = int_field(settings, "buffer_after", 0, 120, 0);
  auto notice = int_field(settings, "notice_minutes", 0, 10080, 120);
  // Zero lies outside 1 to 50, so it can only mean the field was missing or null. It then leaves
  // max_per_day unset, which is how "no limit given" is kept.
  auto per_day = int_field(settings, "max_per_day", 1, 50, 0);
  if (!before || !after || !notice || !per_day) return fail(texts::kCheckOptions);
  out.buffer_before = *before;
  out.buffer_after = *after;
  out.notice_minutes = *notice;
  if (*per_day > 0) out.max_per_day = *per_day;

  auto question = text_field(settings, "question", 0, 240);
  if (!question) return fail(texts::kDetails);
  out.question = *question;
  return out;
}

nlohmann::json window_json(const Window &window) {
  return {{"start", instant_text(window.start)}, {"end", instant_text(window.end)}};
}

// An unset max_per_day or expires_at is written as null rather than left out, and the validator
// reads null as not given, so the two stay unset if the result is sent back in.
nlohmann::json settings_json(const BookingSettings &settings) {
  auto windows = nlohmann::json::array();
  for (const auto &window : settings.windows) windows.push_back(window_json(window));
  auto conflicts = nlohmann::json::array();
  for (const auto &ref : settings.conflict_calendars) {
    conflicts.push_back({{"accountId", ref.account_id}, {"calendarId", ref.calendar_id}});
  }
  return {
      {"title", settings.title},
      {"description", settings.description},
      {"account_id", settings.account_id},
      {"calendar_id", settings.calendar_id},
      {"conflict_calendars", conflicts},
      {"duration_minutes", settings.duration_minutes},
      {"timezone", settings.timezone},
      {"windows", windows},
      {"buffer_before", settings.buffer_before},
      {"buffer_after", settings.buffer_after},
      {"notice_minutes", settings.notice_minutes},
      {"max_per_day", settings.max_per_day ? nlohmann::json(*settings.max_per_day) : nlohmann::json()},
      {"expires_at", settings.expires_at ? nlohmann::json(instant_text(*settings.expires_at)) : nlohmann::json()},
      {"question", settings.question},
  };
}

} // namespace plumdial::booking
