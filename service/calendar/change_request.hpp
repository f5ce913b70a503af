// Reading an EventChangeRequest: every member checked, times parsed once
// into typed values, and the sentences a refused change shows the user.
//
// One error style for the whole change path: a step either gives its value
// or a Refusal (HTTP status + the sentence the client shows as it is).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/model.hpp"
#include "calendar/zones.hpp"
#include "common/result.hpp"

namespace plumdial::calendar {

namespace texts {
inline constexpr std::string_view kChangeUnreadable =
    "We couldn’t read that change. Reload your calendar and try again.";
inline constexpr std::string_view kTitleTooLong = "Keep the title to 120 characters or fewer.";
inline constexpr std::string_view kLocationTooLong = "Keep the location to 1024 characters or fewer.";
inline constexpr std::string_view kDescriptionTooLong = "Keep the notes to 8192 characters or fewer.";
inline constexpr std::string_view kTimesInvalid = "Choose a start and an end for the event.";
inline constexpr std::string_view kEndBeforeStart = "Choose an end time after the start.";
inline constexpr std::string_view kZoneInvalid = "Choose a valid time zone, like Europe/Berlin.";
inline constexpr std::string_view kGuestInvalid = "Check the guests’ e-mail addresses.";
inline constexpr std::string_view kReminderInvalid =
    "Choose a reminder between 0 minutes and 4 weeks before the start.";
inline constexpr std::string_view kRuleForm = "Choose a valid repeat rule.";
inline constexpr std::string_view kRuleLimits =
    "Use a daily, weekly, monthly or yearly rule with a valid interval and ending.";
inline constexpr std::string_view kTooManyAttachments = "You can attach up to 25 files.";
inline constexpr std::string_view kDuplicateAttachment = "That file is already attached.";
inline constexpr std::string_view kAttachmentInvalid = "Invalid attachment.";
inline constexpr std::string_view kAttachmentHost = "Add a Google Drive or Google Docs file link.";
inline constexpr std::string_view kResponseInvalid = "Answer the invitation with yes, maybe or no.";
inline constexpr std::string_view kNotAGuest = "You aren’t a guest of this event, so there’s no invitation to answer.";
inline constexpr std::string_view kChangedElsewhere =
    "This event was changed elsewhere. Reload your calendar to see the latest version, then make your change again.";
inline constexpr std::string_view kDeletedElsewhere =
    "This event was deleted elsewhere, so your change wasn’t saved. Reload your calendar.";
inline constexpr std::string_view kAlreadyDeleted = "This event had already been deleted.";
inline constexpr std::string_view kNoMeetingLinks =
    "This calendar can’t have meeting links, so the event was saved without one.";
inline constexpr std::string_view kStoredUnreadable =
    "This event couldn’t be read, so the change wasn’t saved. Reload your calendar.";
} // namespace texts

// A change the service won't make.
struct Refusal {
  int status;
  std::string message;
};
template <class T> using Checked = Result<T, Refusal>;

inline Refusal refusal(int status, std::string_view message) { return Refusal{status, std::string(message)}; }

// When a changed event happens, as the request gives it.
struct RequestTimes {
  bool all_day = false;
  Days first_day{}, end_day{}; // all-day; end exclusive
  Instant start{}, end{};      // timed
};

struct ChangeRequest {
  std::string action; // create, update, delete, respond
  std::string account_id;
  std::string calendar_id;
  std::string event_id;
  std::optional<std::string> title, location, description;
  std::optional<RequestTimes> times;
  std::optional<std::vector<std::string>> attendees;
  // Unset: the member was left out (the calendar's default); set to nullopt:
  // no reminder.
  std::optional<std::optional<int>> reminder_minutes;
  std::string request_id;
  std::optional<std::int64_t> etag;
  std::optional<std::vector<std::string>> recurrence_rules;
  std::string scope = "instance"; // instance, following, series
  // The zone the event lives in: its own, or one the user chose for it. Never
  // null once read; UTC when the request names none.
  const date::time_zone *zone = nullptr;
  bool zone_given = false;
  std::optional<std::vector<Attachment>> attachments;
  std::string meet = "keep"; // keep, create, remove
  std::optional<bool> guests_can_modify, guests_can_invite_others, guests_can_see_other_guests;
  std::optional<std::string> visibility, transparency, color_id;
  std::string response_status;
};

// The request, or the sentence that says what to fix (status 400).
Checked<ChangeRequest> read_change_request(const nlohmann::json &body);

// ISO 8601 with a zone designator (Z or ±HH:MM), fractions of a second
// ignored: the only form a change carries for a timed start or end.
std::optional<Instant> parse_instant(std::string_view text);

// The etag text of the feed ("\"7\"") as a version, or nothing.
std::optional<std::int64_t> parse_etag(std::string_view text);
std::string etag_text(std::int64_t version);

} // namespace plumdial::calendar
