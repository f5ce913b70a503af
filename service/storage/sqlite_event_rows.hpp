// How an event is kept in a row of calendar_events: the columns a read
// selects, the statements that write one, and the conversions both ways. The
// parts of the calendar store share these. Each SQL text is one object for the
// whole program, since the statement caches are keyed by its address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "calendar/model.hpp"
#include "storage/sqlite.hpp"

namespace plumdial::storage {

// Seconds since the epoch, as rows are stamped.
std::int64_t unix_now();

#define PLUMDIAL_EVENT_COLUMNS                                                                                         \
  "e.id, e.calendar_id, e.uid, e.recurrence_id, e.title, e.description, e.location, e.color_id, e.all_day,"            \
  " e.start_wall, e.end_wall, e.zone, e.rrule, e.exdates, e.rdates, e.attendees, e.reminder_set,"                      \
  " e.reminder_minutes, e.version, e.cancelled, e.visibility, e.transparency, e.guests_can_modify,"                    \
  " e.guests_can_invite_others, e.guests_can_see_other_guests, e.attachments, e.request_id, e.start_later,"            \
  " e.end_later, e.sequence"
#define PLUMDIAL_USERS_EVENTS                                                                                          \
  " FROM calendar_events e JOIN calendar_accounts a ON a.id = e.account_id"                                            \
  " WHERE a.user_id = ?1 AND e.account_id = ?2 AND e.calendar_id = ?3"
// Series and overrides whatever their start; single events by their stored
// wall times, which the caller's bounds already widen by a day each side.
#define PLUMDIAL_EVENTS_NEAR                                                                                           \
  " AND (e.rrule <> '' OR e.rdates <> '[]' OR e.recurrence_id <> '' OR (e.start_wall < ?5 AND e.end_wall >= ?4))"
inline constexpr char kSelectEvents[] =
    "SELECT " PLUMDIAL_EVENT_COLUMNS PLUMDIAL_USERS_EVENTS PLUMDIAL_EVENTS_NEAR " ORDER BY e.start_wall, e.id";
// One of those rows by its id.
inline constexpr char kSelectEventNear[] =
    "SELECT " PLUMDIAL_EVENT_COLUMNS PLUMDIAL_USERS_EVENTS PLUMDIAL_EVENTS_NEAR " AND e.id = ?6";
inline constexpr char kSelectEvent[] = "SELECT " PLUMDIAL_EVENT_COLUMNS PLUMDIAL_USERS_EVENTS " AND e.id = ?4";
inline constexpr char kSelectByUid[] =
    "SELECT " PLUMDIAL_EVENT_COLUMNS PLUMDIAL_USERS_EVENTS " AND e.uid = ?4 ORDER BY e.recurrence_id, e.id";
inline constexpr char kSelectByRequest[] =
    "SELECT " PLUMDIAL_EVENT_COLUMNS PLUMDIAL_USERS_EVENTS " AND e.request_id = ?4 AND ?4 <> ''";
// The columns read_event reads, for queries of other shapes.
inline constexpr char kEventColumns[] = PLUMDIAL_EVENT_COLUMNS;
// How many they are: a query that selects more after them reads those from here on.
inline constexpr int kEventColumnCount = [] {
  int columns = 1;
  for (char c : std::string_view(kEventColumns)) columns += c == ',';
  return columns;
}();
#undef PLUMDIAL_USERS_EVENTS
#undef PLUMDIAL_EVENT_COLUMNS
#define PLUMDIAL_INSERT_EVENT                                                                                          \
  "INSERT INTO calendar_events (account_id, calendar_id, id, uid, recurrence_id, title, description, location,"        \
  " color_id, all_day, start_wall, end_wall, zone, rrule, exdates, rdates, attendees, reminder_set,"                   \
  " reminder_minutes, cancelled, version, updated_at, visibility, transparency, guests_can_modify,"                    \
  " guests_can_invite_others, guests_can_see_other_guests, attachments, request_id, start_later, end_later,"           \
  " sequence)"                                                                                                         \
  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22,"      \
  " ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32)"
// A put replaces every member but the request id, which only a create sets.
inline constexpr char kUpsertEvent[] = PLUMDIAL_INSERT_EVENT
    " ON CONFLICT (account_id, calendar_id, id) DO UPDATE SET uid = excluded.uid,"
    " recurrence_id = excluded.recurrence_id, title = excluded.title, description = excluded.description,"
    " location = excluded.location, color_id = excluded.color_id, all_day = excluded.all_day,"
    " start_wall = excluded.start_wall, end_wall = excluded.end_wall, zone = excluded.zone, rrule = excluded.rrule,"
    " exdates = excluded.exdates, rdates = excluded.rdates, attendees = excluded.attendees,"
    " reminder_set = excluded.reminder_set, reminder_minutes = excluded.reminder_minutes,"
    " cancelled = excluded.cancelled, version = excluded.version, updated_at = excluded.updated_at,"
    " visibility = excluded.visibility, transparency = excluded.transparency,"
    " guests_can_modify = excluded.guests_can_modify, guests_can_invite_others = excluded.guests_can_invite_others,"
    " guests_can_see_other_guests = excluded.guests_can_see_other_guests, attachments = excluded.attachments,"
    " start_later = excluded.start_later, end_later = excluded.end_later, sequence = excluded.sequence";
// Imports keep what the calendar already holds (same uid and recurrence id).
inline constexpr char kInsertEvent[] = PLUMDIAL_INSERT_EVENT " ON CONFLICT DO NOTHING";
#undef PLUMDIAL_INSERT_EVENT

// Binds ?4 onwards of kInsertEvent / kUpsertEvent; the caller binds the
// account, calendar and id.
void bind_event(sqlite::Statement &s, const calendar::EventRecord &e, const std::string &id, std::int64_t now);

// Writes e under its own id with kUpsertEvent.
Result<void> put_event(sqlite::Statement &upsert, std::string_view account_id, std::string_view calendar_id,
                       const calendar::EventRecord &e, std::int64_t now);

// Reads a row selected with the event columns above.
calendar::EventRecord read_event(const sqlite::Row &row);

} // namespace plumdial::storage
