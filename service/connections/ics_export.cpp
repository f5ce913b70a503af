/*
 * Writes the rows of one calendar event as an iCalendar text. write_ics finds the master row,
 * gathers the zones and the cancelled occurrences, and has write_event write the master and then
 * each changed occurrence. A cancelled occurrence gets no VEVENT of its own; it becomes an EXDATE
 * of the master. Lines built here go through add_line for folding and the CRLF, while zone blocks
 * come finished from libical.
 */
#include "connections/ics_export.hpp"

#include <chrono>
#include <cstdlib>
#include <set>

#include <libical/ical.h>

#include "common/utc_text.hpp"

namespace plumdial::connections {

namespace {

// A line break becomes the two characters \n, and dropping \r makes a CRLF give one of them. The
// backslash needs its own escape, or a typed \n would read back as a line break.
std::string escape_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '\\': out += "\\\\"; break;
    case ';': out += "\\;"; break;
    case ',': out += "\\,"; break;
    case '\n': out += "\\n"; break;
    case '\r': break;
    default: out += c;
    }
  }
  return out;
}

// Lines longer than 75 octets continue on the next line after a space,
// never inside a UTF-8 sequence.
void add_line(std::string &out, const std::string &line) {
  std::size_t at = 0;
  // 75 for the first piece, then 74, as the leading space counts too: 160 ASCII characters become
  // pieces of 75, 74 and 11.
  std::size_t limit = 75;
  while (line.size() - at > limit) {
    std::size_t cut = at + limit;
    while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out += line.substr(at, cut - at) + "\r\n ";
    at = cut;
    limit = 74;
  }
  out += line.substr(at) + "\r\n";
}

// "2026-10-14T09:00:00" → "20261014T090000"; "2026-10-14" → "20261014".
std::string compact(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c != '-' && c != ':') out += c;
  }
  return out;
}

// A property holding a point of the event in its own form.
std::string point(const std::string &name, const std::string &value, bool all_day, const std::string &zone) {
  // all_day comes first, so a date-time is cut to its date and the zone is ignored. Otherwise
  // DTSTART with 2026-10-14T09:00:00 in Europe/Berlin gives
  // DTSTART;TZID=Europe/Berlin:20261014T090000; UTC adds a Z, and no zone leaves a floating local
  // time.
  if (all_day) return name + ";VALUE=DATE:" + compact(value.substr(0, 10));
  if (zone == "UTC") return name + ":" + compact(value) + "Z";
  if (zone.empty()) return name + ":" + compact(value);
  return name + ";TZID=" + zone + ":" + compact(value);
}

// libical names its zones "/freeassociation.sourceforge.net/Europe/Berlin";
// the copy written here carries the IANA name the DTSTARTs refer to.
std::string zone_block(const std::string &zone) {
  auto *tz = icaltimezone_get_builtin_timezone(zone.c_str());
  if (!tz) return {};
  auto *shared = icaltimezone_get_component(tz);
  if (!shared) return {};
  // The component belongs to libical's shared zone, so the new TZID goes into a clone; the clone
  // and the text from the _r call are ours to free.
  icalcomponent *component = icalcomponent_new_clone(shared);
  if (auto *id = icalcomponent_get_first_property(component, ICAL_TZID_PROPERTY))
    icalproperty_set_tzid(id, zone.c_str());
  char *text = icalcomponent_as_ical_string_r(component);
  std::string out = text ? text : "";
  std::free(text);
  icalcomponent_free(component);
  return out;
}

std::string stamp() {
  return format_utc(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()), "%Y%m%dT%H%M%SZ");
}

void write_event(std::string &out, const calendar::EventRecord &e, const calendar::EventRecord *master,
                 const std::vector<std::string> &extra_exdates, const std::string &now) {
  add_line(out, "BEGIN:VEVENT");
  add_line(out, "UID:" + e.uid);
  add_line(out, "DTSTAMP:" + now);
  if (e.sequence > 0) add_line(out, "SEQUENCE:" + std::to_string(e.sequence));
  if (master) {
    // Takes the master's form, not the row's: a RECURRENCE-ID must match the master's DTSTART to
    // name the occurrence, even when that occurrence was moved to another zone or made all-day.
    add_line(out, point("RECURRENCE-ID", e.recurrence_id, master->all_day, master->zone));
  }
  add_line(out, point("DTSTART", e.start, e.all_day, e.zone));
  add_line(out, point("DTEND", e.end, e.all_day, e.zone));
  add_line(out, "SUMMARY:" + escape_text(e.title));
  if (!e.description.empty()) add_line(out, "DESCRIPTION:" + escape_text(e.description));
  if (!e.location.empty()) add_line(out, "LOCATION:" + escape_text(e.location));
  // The rules of the series belong on the master; an override describes a single occurrence.
  if (!master) {
    if (!e.rrule.empty()) add_line(out, "RRULE:" + e.rrule);
    for (const auto &d : e.exdates) add_line(out, point("EXDATE", d, e.all_day, e.zone));
    for (const auto &d : extra_exdates) add_line(out, point("EXDATE", d, e.all_day, e.zone));
    for (const auto &d : e.rdates) add_line(out, point("RDATE", d, e.all_day, e.zone));
  }
  if (e.visibility == "private") add_line(out, "CLASS:PRIVATE");
  if (e.visibility == "public") add_line(out, "CLASS:PUBLIC");
  add_line(out, std::string("TRANSP:") + (e.transparency == "transparent" ? "TRANSPARENT" : "OPAQUE"));
  for (const auto &a : e.attendees) {
    if (a.organizer) add_line(out, "ORGANIZER:mailto:" + a.email);
  }
  for (const auto &a : e.attendees) {
    std::string line = "ATTENDEE";
    // A quote or line break would end the quoted parameter early.
    if (!a.display_name.empty()) {
      std::string name;
      for (char c : a.display_name) {
        if (c != '"' && c != '\r' && c != '\n') name.push_back(c);
      }
      line += ";CN=\"" + name + "\"";
    }
    if (a.optional) line += ";ROLE=OPT-PARTICIPANT";
    std::string status = a.response_status == "accepted"    ? "ACCEPTED"
                         : a.response_status == "declined"  ? "DECLINED"
                         : a.response_status == "tentative" ? "TENTATIVE"
                                                            : "NEEDS-ACTION";
    add_line(out, line + ";PARTSTAT=" + status + ":mailto:" + a.email);
  }
  // Both the outer and the inner value must be set; 15 gives TRIGGER:-PT15M.
  if (e.reminder_minutes && *e.reminder_minutes) {
    add_line(out, "BEGIN:VALARM");
    add_line(out, "ACTION:DISPLAY");
    // A DISPLAY alarm must have a DESCRIPTION, so an untitled event gets a fixed word.
    add_line(out, "DESCRIPTION:" + escape_text(e.title.empty() ? "Reminder" : e.title));
    add_line(out, "TRIGGER:-PT" + std::to_string(**e.reminder_minutes) + "M");
    add_line(out, "END:VALARM");
  }
  add_line(out, "END:VEVENT");
}

} // namespace

std::string write_ics(const std::vector<calendar::EventRecord> &rows) {
  const calendar::EventRecord *master = nullptr;
  for (const auto &r : rows) {
    if (r.recurrence_id.empty()) master = &r;
  }
  // The set gives one block per zone, however many rows share it. All-day, floating and UTC times
  // refer to no TZID.
  std::set<std::string> zones;
  for (const auto &r : rows) {
    if (!r.all_day && !r.zone.empty() && r.zone != "UTC") zones.insert(r.zone);
  }
  std::vector<std::string> cancelled;
  for (const auto &r : rows) {
    if (master && !r.recurrence_id.empty() && r.cancelled) cancelled.push_back(r.recurrence_id);
  }
  // Taken once so that the VEVENTs of an export carry the same DTSTAMP.
  const std::string now = stamp();
  std::string out;
  add_line(out, "BEGIN:VCALENDAR");
  add_line(out, "VERSION:2.0");
  add_line(out, "PRODID:-//Plumdial//Plumdial calendar service//EN");
  for (const auto &zone : zones) out += zone_block(zone);
  if (master) write_event(out, *master, nullptr, cancelled, now);
  for (const auto &r : rows) {
    if (r.recurrence_id.empty() || r.cancelled) continue;
    write_event(out, r, master, {}, now);
  }
  add_line(out, "END:VCALENDAR");
  return out;
}

} // namespace plumdial::connections
