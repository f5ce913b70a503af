// Event changes on a calendar the service stores itself: reading and checking
// an EventChangeRequest, and turning it into the rows to write. Pure: the
// endpoint reads the rows, hands them in, and writes the answer's EventWrite
// in one transaction that re-checks every version read here.
//
// Event ids. The client sends the feed's googleEventId as `eventId`:
// - a single event or a series as a whole: the row's own id;
// - an occurrence of a series: "<master id>_<original start>", the start in
//   compact UTC (20261019T070000Z) or, for all-day series, as YYYYMMDD. An
//   overridden occurrence keeps that id: the override row is found by the
//   master's uid and the recurrence id the start names in the master's zone.
// Row ids are UUIDs (no "_"), so the last "_" splits an occurrence id.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/model.hpp"
#include "calendar/recurrence.hpp"
#include "calendar/zones.hpp"
#include "storage/calendar_store.hpp"

namespace plumdial::calendar {

namespace texts {
inline constexpr std::string_view kChangeUnreadable = "We couldn’t read that change. Reload your calendar and try again.";
inline constexpr std::string_view kTitleTooLong = "Keep the title to 120 characters or fewer.";
inline constexpr std::string_view kLocationTooLong = "Keep the location to 1024 characters or fewer.";
inline constexpr std::string_view kDescriptionTooLong = "Keep the notes to 8192 characters or fewer.";
inline constexpr std::string_view kTimesInvalid = "Choose a start and an end for the event.";
inline constexpr std::string_view kEndBeforeStart = "Choose an end time after the start.";
inline constexpr std::string_view kZoneInvalid = "Choose a valid time zone, like Europe/Berlin.";
inline constexpr std::string_view kGuestInvalid = "Check the guests’ e-mail addresses.";
inline constexpr std::string_view kReminderInvalid = "Choose a reminder between 0 minutes and 4 weeks before the start.";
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
} // namespace texts

struct ChangeRequest {
  std::string action; // create, update, delete, respond
  std::string account_id;
  std::string calendar_id;
  std::string event_id;
  std::optional<std::string> title, location, description;
  std::optional<std::string> start, end; // as sent; checked by read_change_request
  bool all_day = false;
  std::optional<std::vector<std::string>> attendees;
  // Unset: the member was left out (the calendar's default); set to nullopt:
  // no reminder.
  std::optional<std::optional<int>> reminder_minutes;
  std::string request_id;
  std::optional<std::int64_t> etag;
  std::optional<std::vector<std::string>> recurrence_rules;
  std::string scope = "instance"; // instance, following, series
  std::optional<std::string> time_zone;
  std::optional<std::vector<Attachment>> attachments;
  std::string meet = "keep"; // keep, create, remove
  std::optional<bool> guests_can_modify, guests_can_invite_others, guests_can_see_other_guests;
  std::optional<std::string> visibility, transparency, color_id;
  std::string response_status;
};

// The request, or the sentence that says what to fix.
std::variant<ChangeRequest, std::string> read_change_request(const nlohmann::json &body);

// The etag text of the feed ("\"7\"") as a version, or nothing.
std::optional<std::int64_t> parse_etag(std::string_view text);
std::string etag_text(std::int64_t version);

// RRULE/EXDATE/RDATE lines read into the stored form for an event starting in
// `zone` (nullptr: floating); the error is a sentence for the user.
struct Recurrence {
  std::string rrule;
  std::vector<std::string> exdates, rdates;
};
std::variant<Recurrence, std::string> read_recurrence_lines(const std::vector<std::string> &lines, bool all_day,
                                                            const date::time_zone *zone);
// The stored form back as lines, as the editor reads them.
std::vector<std::string> recurrence_lines(const EventRecord &event);

// What an eventId names once its rows are read.
struct Target {
  EventRecord record;                       // the single event, or the master of a series
  std::optional<std::string> recurrence_id; // set for one occurrence of a series
  std::optional<EventRecord> override_row;  // that occurrence's override, when it has one
  std::vector<EventRecord> overrides;       // every override of the series
};

// Splits an occurrence id into master id and start suffix.
std::optional<std::pair<std::string, std::string>> split_occurrence_id(const std::string &event_id);
// The recurrence id (wall time or date in the master's zone) an occurrence
// suffix names, when the series really has that occurrence.
std::optional<std::string> occurrence_of(const EventRecord &master, const std::vector<EventRecord> &overrides,
                                         std::string_view suffix, const date::time_zone *floating);

struct ChangeContext {
  std::string user_email;           // to find the user's own guest entry
  const date::time_zone *floating;  // reads floating times
  std::function<std::string()> new_id;
};

struct PlannedChange {
  storage::EventWrite write;
  std::string event_id; // the id of the row made or changed ("" for a delete)
  std::int64_t version = 0;
  std::string warning;
};
struct ChangeRefused {
  int status;
  std::string message;
};

std::variant<PlannedChange, ChangeRefused> plan_create(const ChangeRequest &request, const ChangeContext &context);
std::variant<PlannedChange, ChangeRefused> plan_change(const ChangeRequest &request, const Target &target,
                                                       const ChangeContext &context);

// The occurrence the target names, with the record it is read from and its
// feed id; for the details of one event.
struct ResolvedOccurrence {
  const EventRecord *record;
  Occurrence occurrence;
  std::string provider_id;
  bool recurring;
};
std::optional<ResolvedOccurrence> resolve_occurrence(const Target &target, const date::time_zone *floating);

} // namespace plumdial::calendar
