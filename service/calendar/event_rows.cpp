/*
 * Builds and edits event rows in memory: it turns text into wall times and back, sets a row's
 * start and end, and copies details between rows or from a request. Times go through one path,
 * where override_for finds the original occurrence, place_exactly turns its instants into wall
 * times, and place writes the row's texts and flags. Guest lists, whether from a request or
 * another row, are merged in one helper so that existing entries survive. No state is shared
 * except a constant table of field operations.
 */
#include "calendar/event_rows.hpp"

#include <algorithm>

#include "calendar/occurrence_ids.hpp"
#include "common/text.hpp"

namespace plumdial::calendar {

namespace {

using text::lower;

// Keeps list order, so two lists with the same addresses in a different order compare as
// different; letter case doesn't count.
std::vector<std::string> guest_emails(const EventRecord &event) {
  std::vector<std::string> emails;
  for (const auto &a : event.attendees) emails.push_back(lower(a.email));
  return emails;
}

// The result follows the order of `emails`. An address already on the event keeps its whole old
// entry, including its old spelling; a new one gets an entry with only the email set. With Ann
// (organiser) and bob on the event, the list "BOB, cy" gives Ann, bob, cy.
void merge_attendees(EventRecord &event, const std::vector<std::string> &emails) {
  std::vector<Attendee> merged;
  for (const auto &email : emails) {
    auto found =
        std::ranges::find_if(event.attendees, [&](const Attendee &a) { return lower(a.email) == lower(email); });
    Attendee guest;
    guest.email = email;
    // `found` points into event.attendees, so the event's list must stay untouched until the merge
    // is complete.
    merged.push_back(found != event.attendees.end() ? *found : guest);
  }
  // The organiser stays on the list even when the client leaves them out.
  for (const auto &a : event.attendees) {
    if (a.organizer &&
        std::ranges::none_of(merged, [&](const Attendee &m) { return lower(m.email) == lower(a.email); })) {
      merged.insert(merged.begin(), a);
    }
  }
  event.attendees = std::move(merged);
}

// Order counts here too: the same files in another sequence are a difference.
bool same_attachments(const EventRecord &a, const EventRecord &b) {
  return std::ranges::equal(a.attachments, b.attachments, [](const Attachment &x, const Attachment &y) {
    return x.file_url == y.file_url && x.title == y.title && x.mime_type == y.mime_type;
  });
}

} // namespace

// Gives nullopt when the text doesn't parse, so callers must check before using the point.
std::optional<Wall> read_point(const std::string &text, bool all_day) {
  if (all_day) {
    auto day = parse_date(text);
    return day ? std::optional<Wall>(Wall{*day}) : std::nullopt;
  }
  return parse_wall(text);
}

std::string write_point(Wall point, bool all_day) {
  // For an all-day point the time of day is dropped: 2026-10-19 07:30 is written as the date
  // 2026-10-19.
  return all_day ? format_date(date::floor<date::days>(point)) : format_wall(point);
}

// Timed occurrences are compared as instants, so the same moment given in two zones is equal. The
// recurrence id plays no part.
bool same_time(const Occurrence &a, const Occurrence &b) {
  if (a.all_day != b.all_day) return false;
  if (a.all_day) return a.start_day == b.start_day && a.end_day == b.end_day;
  return a.start == b.start && a.end == b.end;
}

// Fills only the pair of members that matches all_day, the same pair same_time and place_exactly
// read. The recurrence id stays empty.
Occurrence requested_occurrence(const RequestTimes &times) {
  Occurrence o{.recurrence_id = {}, .all_day = times.all_day};
  if (times.all_day) {
    o.start_day = times.first_day;
    o.end_day = times.end_day;
  } else {
    o.start = times.start;
    o.end = times.end;
  }
  return o;
}

void place(EventRecord &row, Wall start, bool all_day, const date::time_zone *zone, bool start_later,
           std::chrono::seconds length, date::days days) {
  row.all_day = all_day;
  row.start = write_point(start, all_day);
  if (all_day) {
    // The end is exclusive and at least one day after the start: a start of 2026-10-19 with 0 or 1
    // days ends on 2026-10-20.
    row.end = write_point(Wall{date::floor<date::days>(start)} + std::max(days, date::days{1}), true);
    row.start_later = row.end_later = false;
    return;
  }
  row.zone = zone->name();
  const Instant begins = to_utc(start, zone, start_later);
  // The length is added to the instant, not the wall time, so it stays exact across a clock
  // change. In Europe/Berlin on 2026-10-25, 01:30 plus 90 minutes ends at 02:00 in the second pass
  // of the repeated hour, so end_later is set.
  const Instant ends = begins + length;
  // Worked out again from the instant instead of copied from `start_later`, so the flag isn't
  // stored for a start that doesn't fall in a repeated hour.
  row.start_later = is_later_of_repeat(begins, zone);
  row.end = format_wall(to_wall(ends, zone));
  row.end_later = is_later_of_repeat(ends, zone);
}

void place_exactly(EventRecord &row, const Occurrence &when, const date::time_zone *zone) {
  if (when.all_day) {
    place(row, Wall{when.start_day}, true, zone, false, {}, when.end_day - when.start_day);
    return;
  }
  // The wall time alone can't tell the two passes of a repeated hour apart; passing the flag lets
  // place get back to the same instant.
  place(row, to_wall(when.start, zone), false, zone, is_later_of_repeat(when.start, zone), when.end - when.start, {});
}

// Built once, on first use, and valid for the rest of the program. A detail without an entry here
// is neither compared nor copied by code that walks this table.
const std::vector<EventField> &event_fields() {
  static const std::vector<EventField> fields{
      {[](const EventRecord &a, const EventRecord &b) { return a.title == b.title; },
       [](EventRecord &into, const EventRecord &from) { into.title = from.title; }},
      {[](const EventRecord &a, const EventRecord &b) { return a.location == b.location; },
       [](EventRecord &into, const EventRecord &from) { into.location = from.location; }},
      {[](const EventRecord &a, const EventRecord &b) { return a.description == b.description; },
       [](EventRecord &into, const EventRecord &from) { into.description = from.description; }},
      {[](const EventRecord &a, const EventRecord &b) { return a.color_id == b.color_id; },
       [](EventRecord &into, const EventRecord &from) { into.color_id = from.color_id; }},
      {[](const EventRecord &a, const EventRecord &b) { return a.reminder_minutes == b.reminder_minutes; },
       [](EventRecord &into, const EventRecord &from) { into.reminder_minutes = from.reminder_minutes; }},
      // Guests by address: an occurrence keeps its own answers when the list
      // changes.
      {[](const EventRecord &a, const EventRecord &b) { return guest_emails(a) == guest_emails(b); },
       [](EventRecord &into, const EventRecord &from) {
         std::vector<std::string> emails;
         for (const auto &a : from.attendees) emails.push_back(a.email);
         // Only addresses are handed over, so answers in `from` don't reach `into`, and an
         // organiser of `into` stays even if `from` lacks them.
         merge_attendees(into, emails);
       }},
      {[](const EventRecord &a, const EventRecord &b) { return a.visibility == b.visibility; },
       [](EventRecord &into, const EventRecord &from) { into.visibility = from.visibility; }},
      {[](const EventRecord &a, const EventRecord &b) { return a.transparency == b.transparency; },
       [](EventRecord &into, const EventRecord &from) { into.transparency = from.transparency; }},
      {[](const EventRecord &a, const EventRecord &b) { return a.guests_can_modify == b.guests_can_modify; },
       [](EventRecord &into, const EventRecord &from) { into.guests_can_modify = from.guests_can_modify; }},
      {[](const EventRecord &a, const EventRecord &b) {
         return a.guests_can_invite_others == b.guests_can_invite_others;
       },
       [](EventRecord &into, const EventRecord &from) {
         into.guests_can_invite_others = from.guests_can_invite_others;
       }},
      {[](const EventRecord &a, const EventRecord &b) {
         return a.guests_can_see_other_guests == b.guests_can_see_other_guests;
       },
       [](EventRecord &into, const EventRecord &from) {
         into.guests_can_see_other_guests = from.guests_can_see_other_guests;
       }},
      {same_attachments, [](EventRecord &into, const EventRecord &from) { into.attachments = from.attachments; }},
  };
  return fields;
}

// An unset member leaves the row's value alone, while a set but empty one replaces it: an empty
// title clears the title, and an empty guest list leaves just the organiser.
void apply_details(EventRecord &event, const ChangeRequest &request) {
  if (request.title) event.title = *request.title;
  if (request.location) event.location = *request.location;
  if (request.description) event.description = *request.description;
  if (request.attendees) merge_attendees(event, *request.attendees);
  // Copied even when unset, because unset is itself a value here: the calendar's default. A
  // request without the member therefore replaces a reminder the event had.
  event.reminder_minutes = request.reminder_minutes;
  if (request.color_id) event.color_id = *request.color_id;
  if (request.visibility) event.visibility = *request.visibility;
  if (request.transparency) event.transparency = *request.transparency;
  if (request.guests_can_modify) event.guests_can_modify = request.guests_can_modify;
  if (request.guests_can_invite_others) event.guests_can_invite_others = request.guests_can_invite_others;
  if (request.guests_can_see_other_guests) event.guests_can_see_other_guests = request.guests_can_see_other_guests;
  if (request.attachments) event.attachments = *request.attachments;
}

EventRecord override_for(const EventRecord &master, const std::string &recurrence_id, std::string id,
                         const date::time_zone *floating) {
  EventRecord row = master;
  row.id = std::move(id);
  row.recurrence_id = recurrence_id;
  // The row stands for a single occurrence, so it must not carry the series' rule or its date
  // lists.
  row.rrule.clear();
  row.exdates.clear();
  row.rdates.clear();
  row.request_id.clear();
  // Above the master's version, so an etag the client read from the plain
  // occurrence (the master's) never matches the new row by accident.
  row.version = master.version; // bumped once more when written
  // When no original occurrence is found, the row keeps the start and end copied from the master.
  if (auto original = original_occurrence(master, recurrence_id, floating)) {
    // For a timed event this writes the zone's name into the row, so clearing it for a floating
    // series has to come afterwards.
    place_exactly(row, *original, zone_of(master, floating));
    if (!master.all_day && master.zone.empty()) row.zone.clear(); // a floating series' occurrence stays floating
  }
  return row;
}

} // namespace plumdial::calendar
