/*
 * Converts between Google's event JSON and the service's event rows, without requests or state of
 * its own. Reading gives the master's row first, then one row for each changed occurrence, while
 * cancelled occurrences become excluded dates of the master. Writing builds the shared fields in
 * common_to_google, and row_to_google and override_to_google add what is special to a master or an
 * occurrence. Rows hold wall times with a zone name and a mark for repeated hours, so a change of
 * zone goes through UTC. The master's times are read before anything else, because recurrence
 * dates and ids take their form from them.
 */
#include "connections/google_events.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace plumdial::connections::google {

namespace {

using calendar::EventRecord;
using calendar::Instant;
using nlohmann::json;

// A value that isn't an object reads as empty too, so callers can pass list entries without
// checking them first.
std::string text_of(const json &object, const char *name) {
  if (!object.is_object()) return {};
  auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Nothing is different from false here: it says that Google didn't mention the flag, and the guest
// permissions keep that difference.
std::optional<bool> flag_of(const json &object, const char *name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

// A zone Google names, or UTC when it names none the system knows.
std::pair<std::string, const date::time_zone *> zone_named(const std::string &name) {
  // The name is returned with the zone actually used. A caller that stores it can't keep an
  // unknown name beside a time worked out in UTC.
  if (!name.empty()) {
    if (const auto *zone = calendar::find_zone(name)) return {name, zone};
  }
  return {"UTC", calendar::find_zone("UTC")};
}

// A time as a row holds it. For a whole day the zone is empty and later is false.
struct Point {
  bool all_day = false;
  std::string value; // YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS
  std::string zone;
  // Marks the second of two equal wall times when clocks go back: in London 01:30 comes once in
  // summer time and again an hour later in winter time.
  bool later = false;
};

// A start, end or original start. A time without a zone of its own is read
// in `fallback_zone` (the series' zone, for an occurrence).
std::optional<Point> read_point(const json &point, const std::string &fallback_zone) {
  if (!point.is_object()) return std::nullopt;
  if (auto day = text_of(point, "date"); !day.empty()) {
    if (!calendar::parse_date(day)) return std::nullopt;
    return Point{true, day, {}, false};
  }
  // The offset in the text fixes the instant, and the zone only decides which clock shows it. In
  // July, 10:00:00+02:00 with Europe/London is 08:00 UTC and is kept as 09:00:00.
  auto instant = parse_rfc3339(text_of(point, "dateTime"));
  if (!instant) return std::nullopt;
  auto name = text_of(point, "timeZone");
  auto [zone_name, zone] = zone_named(name.empty() ? fallback_zone : name);
  return Point{false, calendar::format_wall(calendar::to_wall(*instant, zone)), zone_name,
               calendar::is_later_of_repeat(*instant, zone)};
}

// A point in the form of the master's start: its date, or its wall time in
// the master's zone.
std::optional<std::string> in_master_form(const Point &point, const EventRecord &master) {
  // The first ten characters are the date in both forms, so a timed point gives the day of its own
  // zone.
  if (master.all_day) return point.value.substr(0, 10);
  // A date alone doesn't say which time of a timed series is meant; callers skip such a value.
  if (point.all_day) return std::nullopt;
  if (point.zone == master.zone) return point.value;
  auto wall = calendar::parse_wall(point.value);
  if (!wall) return std::nullopt;
  auto from = zone_named(point.zone).second;
  auto to = zone_named(master.zone).second;
  // For example, 09:00 in New York in January is 14:00 UTC, and 15:00:00 for a master in Berlin.
  // The later mark picks the right instant when the first zone's hour is repeated.
  return calendar::format_wall(calendar::to_wall(calendar::to_utc(*wall, from, point.later), to));
}

// Gives iCalendar's basic form: 2025-03-10T09:00:00 becomes 20250310T090000.
std::string compact(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c != '-' && c != ':') out += c;
  }
  return out;
}

// EXDATE and RDATE values of one recurrence line, in the master's form.
std::vector<std::string> line_dates(std::string_view line, const EventRecord &master) {
  std::vector<std::string> out;
  // Everything before the first colon is the name and its parameters, everything after it the
  // values.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return out;
  std::string tzid;
  auto params = line.substr(0, colon);
  // Each round starts at a semicolon: in EXDATE;TZID=Europe/Paris the first is at 6 and the
  // parameter is TZID=Europe/Paris. For the last one find gives npos, and substr cuts the huge
  // length down to what is left.
  for (std::size_t at = params.find(';'); at != std::string_view::npos; at = params.find(';', at + 1)) {
    auto param = params.substr(at + 1, params.find(';', at + 1) - at - 1);
    if (param.starts_with("TZID=")) tzid = std::string(param.substr(5));
  }
  auto values = line.substr(colon + 1);
  while (!values.empty()) {
    auto comma = values.find(',');
    auto value = values.substr(0, comma);
    // The value is taken off before it is parsed, so that skipping an unreadable one still moves
    // the loop on.
    values = comma == std::string_view::npos ? std::string_view() : values.substr(comma + 1);
    auto basic = calendar::parse_basic_time(value);
    if (!basic) continue;
    Point point;
    if (basic->day) {
      point = {true, calendar::format_date(*basic->day), {}, false};
    } else if (basic->utc) {
      point = {false, calendar::format_wall(calendar::to_wall(*basic->utc, zone_named("UTC").second)), "UTC", false};
    } else {
      // A floating time is the series' own wall clock.
      point = {false, calendar::format_wall(*basic->wall), tzid.empty() ? master.zone : tzid, false};
    }
    // A value that can't take the master's form, such as a date in a timed series, is left out and
    // the others stay.
    if (auto formed = in_master_form(point, master)) out.push_back(*formed);
  }
  return out;
}

// Reads what a master and a changed occurrence have in common, except the times, which need a
// fallback zone. An unknown or missing choice leaves the row's own default.
void read_common(const json &item, EventRecord &row) {
  row.title = text_of(item, "summary");
  row.description = text_of(item, "description");
  row.location = text_of(item, "location");
  row.color_id = text_of(item, "colorId");
  if (text_of(item, "transparency") == "transparent") row.transparency = "transparent";
  if (auto visibility = text_of(item, "visibility"); visibility == "public" || visibility == "private") {
    row.visibility = visibility;
  } else if (visibility == "confidential") {
    // Rows are written back as public, private or default, and private is the nearest of these.
    row.visibility = "private";
  }
  row.guests_can_modify = flag_of(item, "guestsCanModify");
  row.guests_can_invite_others = flag_of(item, "guestsCanInviteOthers");
  row.guests_can_see_other_guests = flag_of(item, "guestsCanSeeOtherGuests");
  if (auto attendees = item.find("attendees"); attendees != item.end() && attendees->is_array()) {
    for (const auto &a : *attendees) {
      auto email = text_of(a, "email");
      // Guests are written back by their email, so one without it couldn't be named again.
      if (email.empty()) continue;
      calendar::Attendee attendee;
      attendee.email = email;
      attendee.display_name = text_of(a, "displayName");
      if (auto status = text_of(a, "responseStatus"); !status.empty()) attendee.response_status = status;
      attendee.organizer = flag_of(a, "organizer").value_or(false);
      attendee.optional = flag_of(a, "optional").value_or(false);
      row.attendees.push_back(std::move(attendee));
    }
  }
  if (auto reminders = item.find("reminders"); reminders != item.end() && reminders->is_object()) {
    // A missing useDefault counts as true, and reminder_minutes then stays unset, which means the
    // calendar's default.
    if (!flag_of(*reminders, "useDefault").value_or(true)) {
      std::optional<int> soonest;
      if (auto overrides = reminders->find("overrides"); overrides != reminders->end() && overrides->is_array()) {
        for (const auto &o : *overrides) {
          if (auto minutes = o.find("minutes"); minutes != o.end() && minutes->is_number_integer()) {
            const int m = minutes->get<int>();
            // The smallest number is the reminder nearest to the start: of 60 and 10, the row
            // keeps 10.
            if (m >= 0 && (!soonest || m < *soonest)) soonest = m;
          }
        }
      }
      // Assigned even when no reminder was found: the outer optional is then set and the inner one
      // empty, which means no reminder rather than the default.
      row.reminder_minutes = soonest;
    }
  }
}

// Returns false, with the row untouched, when the start can't be read. An end without a zone of
// its own is read in the start's zone.
bool set_times(const json &item, EventRecord &row, const std::string &fallback_zone) {
  auto start = read_point(item.value("start", json()), fallback_zone);
  auto end = read_point(item.value("end", json()), start ? start->zone : fallback_zone);
  if (!start) return false;
  if (!end || end->all_day != start->all_day) {
    // An event without a usable end lasts a day, or no time at all.
    end = start;
    if (start->all_day) {
      auto day = calendar::parse_date(start->value);
      // Google's end date is the first day after the event, so a one-day event on 2025-05-01 ends
      // on 2025-05-02. The start was parsed by read_point, so the day is there.
      end->value = calendar::format_date(*day + date::days{1});
    }
  }
  row.all_day = start->all_day;
  row.start = start->value;
  row.zone = start->zone;
  row.start_later = start->later;
  if (!end->all_day && end->zone != start->zone) {
    // Google allows an end in another zone; the row keeps one zone.
    auto wall = calendar::parse_wall(end->value);
    // An event from 10:00 in London to 13:00 in Paris ends at 12:00 in the row. The later mark is
    // worked out again below, because the two zones needn't repeat the same hour.
    auto instant = calendar::to_utc(*wall, zone_named(end->zone).second, end->later);
    auto zone = zone_named(start->zone).second;
    end->value = calendar::format_wall(calendar::to_wall(instant, zone));
    end->later = calendar::is_later_of_repeat(instant, zone);
  }
  row.end = end->value;
  row.end_later = end->later;
  return true;
}

// The reverse of read_point. The zone goes along with the instant because Google repeats a series
// by the wall clock of that zone, which an offset alone doesn't name. A value that isn't a time
// gives an empty object.
json point_to_google(const std::string &value, bool all_day, const std::string &zone_name, bool later) {
  if (all_day) return {{"date", value.substr(0, 10)}};
  auto [name, zone] = zone_named(zone_name);
  auto wall = calendar::parse_wall(value);
  if (!wall) return json::object();
  return {{"dateTime", calendar::format_instant(calendar::to_utc(*wall, zone, later), zone)}, {"timeZone", name}};
}

// Writes the forms that line_dates reads. Two dates in Paris give
// EXDATE;TZID=Europe/Paris:20250310T090000,20250317T090000, and whole days give
// EXDATE;VALUE=DATE:20250310,20250317. The values must already be in the form of the row's start.
std::string dates_line(const std::string &name, const std::vector<std::string> &values, const EventRecord &row) {
  std::string joined;
  for (const auto &v : values) joined += (joined.empty() ? "" : ",") + compact(row.all_day ? v.substr(0, 10) : v);
  if (row.all_day) return name + ";VALUE=DATE:" + joined;
  if (row.zone.empty()) return name + ":" + joined;
  // UTC is written as a Z on each value instead of a TZID, so the list is joined anew.
  if (row.zone == "UTC") {
    std::string utc;
    for (const auto &v : values) utc += (utc.empty() ? "" : ",") + compact(v) + "Z";
    return name + ":" + utc;
  }
  return name + ";TZID=" + row.zone + ":" + joined;
}

// Title, description and location are sent even when empty: a patch keeps a field that is left
// out, so a text cleared here would otherwise stay on Google.
json common_to_google(const EventRecord &row) {
  json body = {
      {"summary", row.title},
      {"description", row.description},
      {"location", row.location},
      {"start", point_to_google(row.start, row.all_day, row.zone, row.start_later)},
      {"end", point_to_google(row.end, row.all_day, row.zone, row.end_later)},
      {"transparency", row.transparency == "transparent" ? "transparent" : "opaque"},
      {"visibility", row.visibility == "public" || row.visibility == "private" ? row.visibility : "default"},
  };
  if (!row.color_id.empty()) body["colorId"] = row.color_id;
  // A permission that was never set is left out, and a patch then keeps Google's value.
  if (row.guests_can_modify) body["guestsCanModify"] = *row.guests_can_modify;
  if (row.guests_can_invite_others) body["guestsCanInviteOthers"] = *row.guests_can_invite_others;
  if (row.guests_can_see_other_guests) body["guestsCanSeeOtherGuests"] = *row.guests_can_see_other_guests;
  {
    // Always present, so a guest removed here goes on Google too.
    json attendees = json::array();
    // The organizer mark isn't sent, since Google sets that itself.
    for (const auto &a : row.attendees) {
      json attendee = {{"email", a.email}, {"responseStatus", a.response_status}};
      if (!a.display_name.empty()) attendee["displayName"] = a.display_name;
      if (a.optional) attendee["optional"] = true;
      attendees.push_back(std::move(attendee));
    }
    body["attendees"] = std::move(attendees);
  }
  // Three cases: unset is the calendar's default, set but empty is no reminder, and a number is
  // one popup. The second test asks whether there is a number, not whether it is zero, so 0 still
  // gives a popup at the start.
  if (!row.reminder_minutes) {
    body["reminders"] = {{"useDefault", true}};
  } else if (!*row.reminder_minutes) {
    body["reminders"] = {{"useDefault", false}, {"overrides", json::array()}};
  } else {
    body["reminders"] = {{"useDefault", false},
                         {"overrides", json::array({{{"method", "popup"}, {"minutes", **row.reminder_minutes}}})}};
  }
  return body;
}

} // namespace

// Nothing comes back for a time without Z or an offset, as it wouldn't name an instant. The
// shortest text allowed is 19 characters of date and time plus the Z.
std::optional<Instant> parse_rfc3339(std::string_view text) {
  if (text.size() < 20 || text[10] != 'T') return std::nullopt;
  auto wall = calendar::parse_wall(text.substr(0, 19));
  if (!wall) return std::nullopt;
  auto rest = text.substr(19);
  if (rest.starts_with('.')) {
    // Counting starts at 1 for the dot, so a count of 1 means a dot without digits. The fraction
    // is checked and then dropped, because rows hold whole seconds.
    std::size_t digits = 1;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    if (digits == 1) return std::nullopt;
    rest.remove_prefix(digits);
  }
  const Instant as_utc{wall->time_since_epoch()};
  if (rest == "Z" || rest == "z") return as_utc;
  // An offset has its sign first and a colon in the fourth place, as in +05:30; the form +0530 is
  // turned down.
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return std::nullopt;
  int hours = 0;
  int minutes = 0;
  if (std::from_chars(rest.data() + 1, rest.data() + 3, hours).ec != std::errc() ||
      std::from_chars(rest.data() + 4, rest.data() + 6, minutes).ec != std::errc() || hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  const auto offset = std::chrono::hours{hours} + std::chrono::minutes{minutes};
  // The offset says how far the local clock is ahead, so it is taken off: 10:00+02:00 is 08:00
  // UTC, and 10:00-05:00 is 15:00 UTC.
  return rest[0] == '+' ? as_utc - offset : as_utc + offset;
}

// An empty result tells the caller that there is no event to keep: the master is cancelled or has
// no start that can be read. An exception that can't be placed is skipped without losing the
// series.
std::vector<EventRecord> rows_from_google(const json &master, const std::vector<json> &exceptions) {
  std::vector<EventRecord> rows;
  if (!master.is_object() || text_of(master, "status") == "cancelled") return rows;
  EventRecord row;
  row.id = text_of(master, "id");
  row.uid = text_of(master, "iCalUID");
  if (row.uid.empty()) row.uid = row.id;
  // Must come before the recurrence lines, as line_dates takes the zone and the all-day form from
  // the row.
  if (!set_times(master, row, {})) return rows;
  read_common(master, row);
  if (auto recurrence = master.find("recurrence"); recurrence != master.end() && recurrence->is_array()) {
    for (const auto &entry : *recurrence) {
      if (!entry.is_string()) continue;
      const auto line = entry.get<std::string>();
      // The name ends at the first semicolon or colon, so EXDATE;TZID=Europe/Paris:… is still
      // found as EXDATE.
      std::string name = line.substr(0, line.find_first_of(";:"));
      std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      if (name == "RRULE") {
        // Kept without its prefix, which row_to_google puts back.
        row.rrule = line.substr(line.find(':') + 1);
      } else if (name == "EXDATE") {
        for (auto &d : line_dates(line, row)) row.exdates.push_back(std::move(d));
      } else if (name == "RDATE") {
        for (auto &d : line_dates(line, row)) row.rdates.push_back(std::move(d));
      }
    }
  }
  std::vector<EventRecord> overrides;
  for (const auto &item : exceptions) {
    // The original start names the occurrence, not its present one: a Monday meeting moved to
    // Tuesday still replaces Monday's.
    auto original = read_point(item.value("originalStartTime", json()), row.zone);
    if (!original) continue;
    auto recurrence_id = in_master_form(*original, row);
    if (!recurrence_id) continue;
    if (text_of(item, "status") == "cancelled") {
      // The same date may already be in the master's EXDATE line, so it is added only once.
      if (std::ranges::find(row.exdates, *recurrence_id) == row.exdates.end()) row.exdates.push_back(*recurrence_id);
      continue;
    }
    EventRecord changed;
    changed.id = text_of(item, "id");
    // The shared uid ties the occurrence to its series in iCalendar; the recurrence id tells it
    // apart.
    changed.uid = row.uid;
    changed.recurrence_id = *recurrence_id;
    if (!set_times(item, changed, row.zone)) continue;
    read_common(item, changed);
    overrides.push_back(std::move(changed));
  }
  // The master is moved only now, since the loop above still reads its zone and uid and adds to
  // its excluded dates.
  rows.push_back(std::move(row));
  for (auto &o : overrides) rows.push_back(std::move(o));
  return rows;
}

// Serves new events and patches alike; the caller takes the uid out for a patch.
json row_to_google(const EventRecord &row) {
  json body = common_to_google(row);
  body["iCalUID"] = row.uid;
  json recurrence = json::array();
  if (!row.rrule.empty()) recurrence.push_back("RRULE:" + row.rrule);
  if (!row.exdates.empty()) recurrence.push_back(dates_line("EXDATE", row.exdates, row));
  if (!row.rdates.empty()) recurrence.push_back(dates_line("RDATE", row.rdates, row));
  // Always present: a patch that leaves it out would keep an old rule.
  body["recurrence"] = std::move(recurrence);
  return body;
}

// The body for one changed occurrence, which carries no recurrence of its own.
json override_to_google(const EventRecord &row, const EventRecord &master, const std::string &master_id) {
  json body = common_to_google(row);
  body["recurringEventId"] = master_id;
  // Uses the master's zone and all-day form, because the recurrence id is written in these even
  // when the occurrence itself moved to another zone or became a whole day.
  body["originalStartTime"] = point_to_google(row.recurrence_id, master.all_day, master.zone, false);
  return body;
}

// Google names an instance after its master and its original start, so the id can be built without
// asking for it. For a master "abc", an all-day 2025-07-01 gives abc_20250701. Empty when the
// recurrence id isn't a date or time.
std::string instance_id(const std::string &master_id, const EventRecord &override_row, const EventRecord &master) {
  if (master.all_day) {
    if (!calendar::parse_date(override_row.recurrence_id.substr(0, 10))) return {};
    return master_id + "_" + compact(override_row.recurrence_id.substr(0, 10));
  }
  auto wall = calendar::parse_wall(override_row.recurrence_id);
  if (!wall) return {};
  // A timed instance is named by its start in UTC: 09:00 in Paris in July goes in as 07:00. The
  // zone must be the master's, as the occurrence may have been moved to another.
  return master_id + "_" + calendar::compact_utc(calendar::to_utc(*wall, zone_named(master.zone).second));
}

} // namespace plumdial::connections::google
