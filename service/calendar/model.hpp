// A stored calendar event as iCalendar means it. Times are kept as the wall
// clock the author wrote plus the zone it was written in, never as UTC: a
// weekly 09:00 meeting in Europe/Berlin stays at 09:00 across DST changes,
// and only the expansion turns wall times into instants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumdial::calendar {

struct Attendee {
  std::string email;
  std::string display_name = {};
  std::string response_status = "needsAction"; // accepted, declined, tentative, needsAction
  bool organizer = false;
  bool optional = false;
};

// A file linked to an event.
struct Attachment {
  std::string file_url;
  std::string title;
  std::string mime_type; // empty: not known
};

struct EventRecord {
  std::string id; // the provider event id; an override shares its master's uid, not its id
  std::string calendar_id;
  std::string uid;
  // For an overridden occurrence: the original start of the occurrence it
  // replaces, as a wall time (or date) in the master's zone. Empty otherwise.
  std::string recurrence_id;

  std::string title;
  std::string description; // may hold HTML
  std::string location;
  std::string color_id; // Google colour id "1".."11", or empty

  // all_day: start/end are dates "YYYY-MM-DD", end exclusive.
  // Otherwise wall times "YYYY-MM-DDTHH:MM:SS" read in `zone`; an empty zone
  // is a floating time, read in whatever zone the reader lives in.
  bool all_day = false;
  std::string start;
  std::string end;
  std::string zone;
  // A wall time the clocks pass twice (the night they are set back) names two
  // instants; these say the event's start or end is the second of them.
  bool start_later = false;
  bool end_later = false;

  std::string rrule;                // RRULE value without the "RRULE:" name; empty: no rule
  std::vector<std::string> exdates; // in the same form as start
  std::vector<std::string> rdates;  // likewise

  std::vector<Attendee> attendees;
  // The user's own reminder: unset → the calendar's default; set to nullopt →
  // no reminder at all.
  std::optional<std::optional<int>> reminder_minutes;
  std::int64_t version = 1; // the etag
  // iCalendar's SEQUENCE: raised when a change asks the guests to answer
  // again (a new time, a new rule, a cancellation), unlike `version`.
  std::int64_t sequence = 0;
  bool cancelled = false; // an override that removes its occurrence

  std::string visibility = "default";  // default, private, public
  std::string transparency = "opaque"; // opaque (busy), transparent (free)
  // Unset: the provider's default (may not edit, may invite, may see others).
  std::optional<bool> guests_can_modify;
  std::optional<bool> guests_can_invite_others;
  std::optional<bool> guests_can_see_other_guests;
  std::vector<Attachment> attachments;
  // The client's id of the create that made the event; a retried create with
  // the same id finds it instead of making a second event.
  std::string request_id;
};

struct AccountRecord {
  std::string id; // "local:<user id>" for the local account
  std::string email;
};

struct CalendarRecord {
  std::string id;
  std::string account_id;
  std::string name = {};
  std::string access_role = {};                     // owner, writer, reader
  std::optional<int> default_reminder_minutes = {}; // none: no default reminder
  std::string color = {};                           // CSS colour a remote calendar has there; empty: none
};

} // namespace plumdial::calendar
