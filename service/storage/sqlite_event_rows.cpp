// An event's row: the lists it keeps as JSON text, and the binding and
// reading of its columns.
#include "storage/sqlite_event_rows.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

namespace plumdial::storage {

namespace {

// Stored lists are written with invalid UTF-8 replaced rather than throwing:
// their texts come from files and servers.
std::string safe_dump(const nlohmann::json &value) {
  // The -1 keeps the text on one line without spaces, and false leaves non-ASCII characters as
  // UTF-8 instead of escaping them.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An empty list becomes exactly "[]", the text that the readers below answer without parsing.
std::string text_list(const std::vector<std::string> &items) { return safe_dump(nlohmann::json(items)); }

std::vector<std::string> read_text_list(const std::string &text) {
  if (text == "[]") return {}; // most rows: no need to parse
  // With false as the last argument, broken text gives a discarded value instead of an exception.
  // That isn't an array, so the row is still read, with an empty list. Items of another type are
  // passed over: ["a",5,"b"] gives a and b.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  std::vector<std::string> items;
  if (!parsed.is_array()) return items;
  for (const auto &item : parsed) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

// The keys must stay the same as those in read_attendees; rows already stored hold them.
std::string attendee_list(const std::vector<calendar::Attendee> &attendees) {
  auto list = nlohmann::json::array();
  for (const auto &a : attendees) {
    list.push_back({{"email", a.email},
                    {"displayName", a.display_name},
                    {"responseStatus", a.response_status},
                    {"organizer", a.organizer},
                    {"optional", a.optional}});
  }
  return safe_dump(list);
}

std::vector<calendar::Attendee> read_attendees(const std::string &text) {
  if (text == "[]") return {}; // most rows: no need to parse
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  std::vector<calendar::Attendee> attendees;
  if (!parsed.is_array()) return attendees;
  for (const auto &item : parsed) {
    // Without an email the entry is dropped. The key's presence is tested first because [] on a
    // const object must not be used with a missing key.
    if (!item.is_object() || !item.contains("email") || !item["email"].is_string()) continue;
    // Missing keys fall back to defaults: an entry with only an email reads as needsAction, not
    // the organizer and not optional.
    attendees.push_back({item["email"].get<std::string>(), item.value("displayName", ""),
                         item.value("responseStatus", "needsAction"), item.value("organizer", false),
                         item.value("optional", false)});
  }
  return attendees;
}

std::string attachment_list(const std::vector<calendar::Attachment> &attachments) {
  auto list = nlohmann::json::array();
  for (const auto &a : attachments) {
    nlohmann::json item{{"fileUrl", a.file_url}, {"title", a.title}};
    // Left out when empty; read_attachments turns the missing key back into an empty string, so
    // the round trip loses nothing.
    if (!a.mime_type.empty()) item["mimeType"] = a.mime_type;
    list.push_back(std::move(item));
  }
  return safe_dump(list);
}

std::vector<calendar::Attachment> read_attachments(const std::string &text) {
  if (text == "[]") return {}; // most rows: no need to parse
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  std::vector<calendar::Attachment> attachments;
  if (!parsed.is_array()) return attachments;
  for (const auto &item : parsed) {
    if (!item.is_object() || !item.contains("fileUrl") || !item["fileUrl"].is_string()) continue;
    attachments.push_back({item["fileUrl"].get<std::string>(), item.value("title", ""), item.value("mimeType", "")});
  }
  return attachments;
}

// Three states in one column: NULL for a flag that was never set, otherwise 0 or 1. Storing an
// unset flag as 0 would turn it into a refusal when read_flag reads it back.
void bind_flag(sqlite::Statement &s, int index, const std::optional<bool> &flag) {
  if (flag) {
    s.bind(index, std::int64_t{*flag});
  } else {
    s.bind_null(index);
  }
}

std::optional<bool> read_flag(const sqlite::Row &row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.integer(column) != 0;
}

} // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Fills parameters 4 to 32; the caller binds 1 to 3 (account, calendar and id) on the same
// statement. The numbers must match the SQL of both the import's insert and the upsert.
void bind_event(sqlite::Statement &s, const calendar::EventRecord &e, const std::string &id, std::int64_t now) {
  // An event without a uid takes its row's id as one, so the column isn't left empty as long as
  // the id is filled.
  s.bind(4, e.uid.empty() ? id : e.uid).bind(5, e.recurrence_id);
  s.bind(6, e.title).bind(7, e.description).bind(8, e.location).bind(9, e.color_id);
  s.bind(10, std::int64_t{e.all_day}).bind(11, e.start).bind(12, e.end).bind(13, e.zone).bind(14, e.rrule);
  s.bind(15, text_list(e.exdates)).bind(16, text_list(e.rdates)).bind(17, attendee_list(e.attendees));
  // A reminder has three states, spread over two columns. Unset gives 0 and NULL, explicitly none
  // gives 1 and NULL, and 30 minutes gives 1 and 30.
  s.bind(18, std::int64_t{e.reminder_minutes.has_value()});
  if (e.reminder_minutes && *e.reminder_minutes) {
    s.bind(19, std::int64_t{**e.reminder_minutes});
  } else {
    s.bind_null(19);
  }
  s.bind(20, std::int64_t{e.cancelled}).bind(21, e.version).bind(22, now);
  s.bind(23, e.visibility).bind(24, e.transparency);
  bind_flag(s, 25, e.guests_can_modify);
  bind_flag(s, 26, e.guests_can_invite_others);
  bind_flag(s, 27, e.guests_can_see_other_guests);
  s.bind(28, attachment_list(e.attachments)).bind(29, e.request_id);
  s.bind(30, std::int64_t{e.start_later}).bind(31, std::int64_t{e.end_later}).bind(32, e.sequence);
}

// Uses e.id as it stands, so the caller must have filled it, as mirror_resource does with a kept
// or a new id.
Result<void> put_event(sqlite::Statement &upsert, std::string_view account_id, std::string_view calendar_id,
                       const calendar::EventRecord &e, std::int64_t now) {
  upsert.bind(1, account_id).bind(2, calendar_id).bind(3, e.id);
  bind_event(upsert, e, e.id, now);
  return upsert.run();
}

// The numbers are positions in the query's column list, counted from 0, and differ from those in
// bind_event: version is bound at 21 and read at 18, while the time bound at 22 isn't read at all.
// A column added to the query in the middle shifts all those after it.
calendar::EventRecord read_event(const sqlite::Row &row) {
  calendar::EventRecord e;
  e.id = row.text(0);
  e.calendar_id = row.text(1);
  e.uid = row.text(2);
  e.recurrence_id = row.text(3);
  e.title = row.text(4);
  e.description = row.text(5);
  e.location = row.text(6);
  e.color_id = row.text(7);
  e.all_day = row.integer(8) != 0;
  e.start = row.text(9);
  e.end = row.text(10);
  e.zone = row.text(11);
  e.rrule = row.text(12);
  e.exdates = read_text_list(row.text(13));
  e.rdates = read_text_list(row.text(14));
  e.attendees = read_attendees(row.text(15));
  if (row.integer(16) != 0) {
    // Both arms are an std::optional<int>, so the outer optional is filled even when the inner one
    // is empty. That keeps "no reminder" apart from "not set", where column 16 is 0 and the field
    // is left alone.
    e.reminder_minutes = row.is_null(17) ? std::optional<int>() : std::optional<int>(static_cast<int>(row.integer(17)));
  }
  e.version = row.integer(18);
  e.cancelled = row.integer(19) != 0;
  e.visibility = row.text(20);
  e.transparency = row.text(21);
  e.guests_can_modify = read_flag(row, 22);
  e.guests_can_invite_others = read_flag(row, 23);
  e.guests_can_see_other_guests = read_flag(row, 24);
  e.attachments = read_attachments(row.text(25));
  e.request_id = row.text(26);
  e.start_later = row.integer(27) != 0;
  e.end_later = row.integer(28) != 0;
  e.sequence = row.integer(29);
  return e;
}

} // namespace plumdial::storage
