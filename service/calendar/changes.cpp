/*
 * Turns a JSON change request into a planned set of row writes, or a refusal, and leaves the
 * writing itself to the caller. read_change_request comes first and checks every text the planners
 * later parse again, which is why they dereference those results without a test. plan_create and
 * plan_change then build changed copies of the rows, together with the versions the plan was based
 * on. Times are kept as wall-clock texts in the event's zone, like 2026-10-21T09:00:00, so
 * comparing two of them as strings compares them in time. One occurrence of a series is named by
 * such a text, its recurrence id, and an override row carries that id to replace the occurrence.
 */
#include "calendar/changes.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "calendar/feed.hpp"
#include "calendar/recurrence.hpp"

namespace plumdial::calendar {

namespace {

using Refusal = std::string;

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so the limits shown to users
// count “é” as one although it takes two bytes.
std::size_t utf8_length(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, [](unsigned char c) { return (c & 0xc0) != 0x80; }));
}

// Goes through unsigned char because std::tolower is undefined for negative values, which the
// bytes of non-ASCII text would be where char is signed.
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Keeps empty pieces: "a,,b" gives three parts and an empty text gives one empty part. Callers
// that tolerate gaps skip them themselves; the date lists don't, so a stray comma there ends in a
// refusal.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    auto next = text.find(by, at);
    parts.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

// An empty text is not a number here, which keeps the std::stoi calls behind this check from
// throwing on one.
bool digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// ISO 8601 with a zone designator (Z or ±HH:MM), fractions of a second
// ignored: the only form a change carries for a timed start or end.
std::optional<Instant> parse_instant(std::string_view text) {
  // Nineteen characters of wall time plus at least one for the designator, so the substr calls
  // below stay in range.
  if (text.size() < 20) return std::nullopt;
  auto wall = parse_wall(text.substr(0, 19));
  if (!wall) return std::nullopt;
  auto rest = text.substr(19);
  if (rest.starts_with('.')) {
    // n counts the dot too, so n == 1 means a dot with no digit after it, which is refused.
    std::size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 1) return std::nullopt;
    rest.remove_prefix(n);
  }
  // With Z the wall time already is UTC, so its count since the epoch is taken over unchanged.
  if (rest == "Z") return Instant{wall->time_since_epoch()};
  // The length is tested first, as the indexing after it needs all six characters of a form like
  // +02:00.
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':' || !digits(rest.substr(1, 2)) ||
      !digits(rest.substr(4, 2))) {
    return std::nullopt;
  }
  const auto offset = std::chrono::hours{std::stoi(std::string(rest.substr(1, 2)))} +
                      std::chrono::minutes{std::stoi(std::string(rest.substr(4, 2)))};
  // Local time runs ahead of UTC by a positive offset, so that offset is taken away:
  // 09:00:00+02:00 becomes 07:00 UTC, and 09:00:00-05:00 becomes 14:00 UTC.
  return Instant{wall->time_since_epoch()} - (rest[0] == '+' ? offset : -offset);
}

// "20261021" or "20261021T090000" → the stored forms.
std::string dashed_date(std::string_view basic) {
  // Cuts at fixed positions without looking at the characters; callers check length and digits
  // first.
  return std::string(basic.substr(0, 4)) + "-" + std::string(basic.substr(4, 2)) + "-" + std::string(basic.substr(6, 2));
}
// Takes exactly the 15 characters of 20261021T090000. A trailing Z has to be cut off by the
// caller, who also decides what the zone means. Whether the date and time exist is left to
// parse_wall.
std::optional<Wall> basic_wall(std::string_view basic) {
  if (basic.size() != 15 || basic[8] != 'T' || !digits(basic.substr(0, 8)) || !digits(basic.substr(9))) {
    return std::nullopt;
  }
  return parse_wall(dashed_date(basic) + "T" + std::string(basic.substr(9, 2)) + ":" + std::string(basic.substr(11, 2)) +
                    ":" + std::string(basic.substr(13, 2)));
}
// The way back from the stored form: 2026-10-21T09:00:00 becomes 20261021T090000, and a plain date
// becomes its eight digits.
std::string compact(std::string_view stored) {
  std::string out;
  for (char c : stored) {
    if (c != '-' && c != ':') out.push_back(c);
  }
  return out;
}

// Falls back to the floating zone both for an event without a zone and for one whose stored zone
// name isn't found, so an unknown name doesn't block a change.
const date::time_zone *zone_of(const EventRecord &event, const date::time_zone *floating) {
  if (event.zone.empty()) return floating;
  const auto *zone = find_zone(event.zone);
  return zone ? zone : floating;
}

// The rule as NAME=VALUE parts, and back.
std::vector<std::pair<std::string, std::string>> rule_parts(std::string_view rrule) {
  // Parts keep their order, so a rule that is only partly edited comes back from join_rule
  // otherwise as it was. Empty parts, as after a trailing semicolon, are dropped, and a part
  // without “=” gets an empty value.
  std::vector<std::pair<std::string, std::string>> parts;
  for (auto part : split(rrule, ';')) {
    if (part.empty()) continue;
    auto eq = part.find('=');
    parts.emplace_back(std::string(part.substr(0, eq)), eq == std::string_view::npos ? "" : std::string(part.substr(eq + 1)));
  }
  return parts;
}
std::string join_rule(const std::vector<std::pair<std::string, std::string>> &parts) {
  std::string out;
  for (const auto &[name, value] : parts) {
    if (!out.empty()) out += ';';
    out += name + "=" + value;
  }
  return out;
}

// Holds the bounds the service sets on a rule; names it doesn't list pass through and are left to
// rule_problem. COUNT and UNTIL exclude each other here, which end_series_before has to respect
// when it writes an UNTIL of its own.
std::optional<Refusal> rule_limits(std::string_view value) {
  bool has_count = false, has_until = false, has_freq = false;
  for (const auto &[name, text] : rule_parts(value)) {
    int number = 0;
    // The whole text must be used up, so "2x" is refused instead of being read as 2. A number too
    // large for int is refused as well, because from_chars reports it as an error.
    auto read = [&] {
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      return error == std::errc{} && end == text.data() + text.size();
    };
    if (name == "FREQ") {
      has_freq = true;
      if (text != "DAILY" && text != "WEEKLY" && text != "MONTHLY" && text != "YEARLY") return std::string(texts::kRuleLimits);
    } else if (name == "INTERVAL") {
      if (!read() || number < 1 || number > 1000) return std::string(texts::kRuleLimits);
    } else if (name == "COUNT") {
      has_count = true;
      if (!read() || number < 1 || number > 10000) return std::string(texts::kRuleLimits);
    } else if (name == "UNTIL") {
      has_until = true;
    }
  }
  if (!has_freq || (has_count && has_until)) return std::string(texts::kRuleLimits);
  return std::nullopt;
}

// One EXDATE or RDATE value in the stored form of an event in `zone`.
// On nothing, `refusal` says why.
std::optional<std::string> read_date_value(std::string_view value, std::string_view tzid, bool all_day,
                                           const date::time_zone *zone, std::string &refusal) {
  auto refuse = [&](std::string why) {
    refusal = std::move(why);
    return std::optional<std::string>();
  };
  // Built up front because two different branches below refuse with the same sentence.
  auto not_a_date = "The repeat rule’s date “" + std::string(value) + "” isn’t a date.";
  // The kind of value is told by its length alone: 8 characters are a date, 15 a wall time, 16
  // with a Z a UTC time. A VALUE= parameter on the line has no say in it.
  if (value.size() == 8) {
    auto day = digits(value) ? parse_date(dashed_date(value)) : std::nullopt;
    if (!day) return refuse(not_a_date);
    // A bare date can't name an occurrence of a timed event, since the time of day is part of the
    // recurrence id.
    if (!all_day) return refuse("The repeat rule’s date “" + std::string(value) + "” needs a time, like " +
                                 std::string(value) + "T090000.");
    return format_date(*day);
  }
  const bool utc = value.size() == 16 && value.back() == 'Z';
  auto wall = basic_wall(utc ? value.substr(0, 15) : value);
  if (!wall) return refuse(not_a_date);
  // An all-day event keeps only the date, so 20261021T090000 is stored as 2026-10-21. No zone
  // conversion happens first, as that could push the value onto a neighbouring day.
  if (all_day) return format_date(date::floor<date::days>(*wall));
  // 20261021T070000Z in a Europe/Berlin event is stored as 2026-10-21T09:00:00, the same text as
  // the occurrence's recurrence id. Z wins over any TZID on the line.
  if (utc) return format_wall(to_wall(Instant{wall->time_since_epoch()}, zone));
  // A wall time from another zone goes through UTC into the event's own zone. TZID is looked up
  // only here, for values that depend on it.
  if (!tzid.empty()) {
    const auto *from = find_zone(tzid);
    if (!from) return refuse(std::string(texts::kZoneInvalid));
    return format_wall(to_wall(to_utc(*wall, from), zone));
  }
  // With neither Z nor TZID the value is taken as wall time in the event's zone already.
  return format_wall(*wall);
}

// A stored wall time (or date) moved by `by` after converting it from one
// zone to another; the series' own times move together this way.
struct Shift {
  // For all-day texts the zones are ignored and `by` counts as whole days. For timed texts both
  // zones must be set.
  bool all_day = false;
  const date::time_zone *from = nullptr;
  const date::time_zone *to = nullptr;
  std::chrono::seconds by{0};
  // `by` is added on the wall clock after the zone change, so a series moved from 09:00 to 10:00
  // stays at 10:00 on both sides of a daylight-saving switch. From Berlin to London with `by` one
  // hour, 09:00 first becomes 08:00, then 09:00. A text that can't be parsed comes back unchanged.
  std::string operator()(const std::string &text) const {
    if (all_day) {
      auto day = parse_date(text);
      return day ? format_date(day.value() + date::floor<date::days>(by)) : text;
    }
    auto wall = parse_wall(text);
    if (!wall) return text;
    return format_wall(to_wall(to_utc(*wall, from), to) + by);
  }
};

// The list in the request replaces the stored one, but a guest who was already there keeps the
// whole stored entry, including the answer given so far. Addresses are matched without regard to
// case, and the stored spelling stays. A new guest starts with nothing but the address.
void merge_attendees(EventRecord &event, const std::vector<std::string> &emails) {
  std::vector<Attendee> merged;
  for (const auto &email : emails) {
    auto found = std::ranges::find_if(event.attendees, [&](const Attendee &a) { return lower(a.email) == lower(email); });
    Attendee guest;
    guest.email = email;
    merged.push_back(found != event.attendees.end() ? *found : guest);
  }
  // The organiser stays on the list even when the client leaves them out.
  for (const auto &a : event.attendees) {
    // Put at the front, and only if the loop above hasn't already carried the organiser over.
    if (a.organizer && std::ranges::none_of(merged, [&](const Attendee &m) { return lower(m.email) == lower(a.email); })) {
      merged.insert(merged.begin(), a);
    }
  }
  event.attendees = std::move(merged);
}

// Every member but times and repeat lines.
void apply_details(EventRecord &event, const ChangeRequest &request) {
  if (request.title) event.title = *request.title;
  if (request.location) event.location = *request.location;
  if (request.description) event.description = *request.description;
  if (request.attendees) merge_attendees(event, *request.attendees);
  // Copied even when unset, unlike the members around it: unset is a setting of its own here, the
  // calendar's default, so leaving the reminder out returns the event to that default.
  event.reminder_minutes = request.reminder_minutes;
  if (request.color_id) event.color_id = *request.color_id;
  if (request.visibility) event.visibility = *request.visibility;
  if (request.transparency) event.transparency = *request.transparency;
  if (request.guests_can_modify) event.guests_can_modify = request.guests_can_modify;
  if (request.guests_can_invite_others) event.guests_can_invite_others = request.guests_can_invite_others;
  if (request.guests_can_see_other_guests) event.guests_can_see_other_guests = request.guests_can_see_other_guests;
  // An empty list is still a set value, so it removes all attachments; a list left out keeps them.
  if (request.attachments) event.attachments = *request.attachments;
}

// The start and end the request gives, written in the event's form.
void apply_times(EventRecord &event, const ChangeRequest &request, const date::time_zone *zone) {
  // A request without times leaves the event's times, its kind and its zone alone.
  // read_change_request has seen to it that start and end come together.
  if (!request.start || !request.end) return;
  event.all_day = request.all_day;
  if (request.all_day) {
    // All-day dates need no conversion, as the request already gives them in the stored form, with
    // the end exclusive.
    event.start = *request.start;
    event.end = *request.end;
  } else {
    // The request names an instant and the event stores wall time: 07:00 UTC with Europe/Berlin in
    // summer is kept as 09:00. Both texts parsed when the request was read, hence the plain
    // dereference.
    event.start = format_wall(to_wall(*parse_instant(*request.start), zone));
    event.end = format_wall(to_wall(*parse_instant(*request.end), zone));
  }
  event.zone = zone->name();
}

// Replaces rule, excluded dates and extra dates together; an empty list of lines clears all three
// and leaves a single event. event.all_day must have its final value before the call, because it
// decides the form the dates are stored in. On a refusal the event is untouched.
std::optional<Refusal> apply_recurrence(EventRecord &event, const std::vector<std::string> &lines,
                                        const date::time_zone *zone) {
  auto read = read_recurrence_lines(lines, event.all_day, zone);
  if (auto *refusal = std::get_if<std::string>(&read)) return *refusal;
  auto &recurrence = std::get<Recurrence>(read);
  event.rrule = std::move(recurrence.rrule);
  event.exdates = std::move(recurrence.exdates);
  event.rdates = std::move(recurrence.rdates);
  return std::nullopt;
}

// A zone named by the request goes first, then the event's own, then the floating zone. `event` is
// null for a new event. The lookup can't fail for a request that went through read_change_request,
// which refuses unknown zones.
const date::time_zone *request_zone(const ChangeRequest &request, const EventRecord *event,
                                    const date::time_zone *floating) {
  if (request.time_zone) return find_zone(*request.time_zone);
  return event ? zone_of(*event, floating) : floating;
}

// Extra dates alone make a series too, so an empty rule doesn't prove a single event.
bool is_series(const EventRecord &event) { return !event.rrule.empty() || !event.rdates.empty(); }

// The series ends before the occurrence `from`: its rule gets an UNTIL of the
// last moment before it, and later extra and excluded dates go.
void end_series_before(EventRecord &series, const std::string &from, const date::time_zone *zone) {
  if (!series.rrule.empty()) {
    auto parts = rule_parts(series.rrule);
    // An old UNTIL would compete with the new one, and a COUNT may not stand beside an UNTIL.
    std::erase_if(parts, [](const auto &p) { return p.first == "COUNT" || p.first == "UNTIL"; });
    std::string until;
    // UNTIL is inclusive, so it has to fall before the cut. For an all-day cut at 2026-10-21 it is
    // 20261020; for a timed cut at 09:00 in Berlin that day (07:00 UTC) it is 06:59:59 UTC, one
    // second earlier.
    if (series.all_day) {
      until = compact(format_date(*parse_date(from) - date::days{1}));
    } else {
      until = compact_utc(to_utc(*parse_wall(from), zone) - std::chrono::seconds{1});
    }
    parts.emplace_back("UNTIL", until);
    series.rrule = join_rule(parts);
  }
  // The comparison works on text because the stored forms are zero-padded from year down to
  // second. The date equal to `from` goes as well, since that occurrence no longer belongs to this
  // series.
  std::erase_if(series.exdates, [&](const std::string &d) { return d >= from; });
  std::erase_if(series.rdates, [&](const std::string &d) { return d >= from; });
}

// How many times the rule fired before the occurrence `from`, extra and
// excluded dates aside (COUNT counts the rule's own instances).
int instances_before(const EventRecord &series, const std::string &from, const date::time_zone *zone) {
  // Works on a copy without exceptions: an excluded occurrence still used up one of the rule's
  // COUNT, while an extra date never did.
  EventRecord rule_only = series;
  rule_only.exdates.clear();
  rule_only.rdates.clear();
  Window window{};
  if (series.all_day) {
    window.first_day = *parse_date(series.start);
    window.end_day = *parse_date(from);
  } else {
    window.from = to_utc(*parse_wall(series.start), zone);
    window.to = to_utc(*parse_wall(from), zone);
  }
  auto found = expand(rule_only, window, zone);
  // A rule that can't be expanded counts as zero, which leaves the COUNT of a split series at its
  // full value.
  return found ? static_cast<int>(found->size()) : 0;
}

// Moves a series so that its occurrence `at` lands where the request puts
// it; answers the shift every other wall time of the series takes along.
Shift move_series(EventRecord &series, const std::string &at, const ChangeRequest &request,
                  const date::time_zone *old_zone, const date::time_zone *new_zone) {
  Shift shift{.all_day = series.all_day, .from = old_zone, .to = new_zone};
  // Without new times only the zone can differ. Each time keeps its instant and is rewritten in
  // the new zone, as `by` is still zero. All-day dates have no zone to convert from and stay.
  if (!request.start || !request.end) {
    if (!series.all_day) {
      series.start = shift(series.start);
      series.end = shift(series.end);
      series.zone = new_zone->name();
    }
    return shift;
  }
  // The distance is measured at the occurrence the user moved and applied to the first one. In a
  // series from 2026-10-05, moving the occurrence of 10-19 to 10-20 gives one day, so the series
  // now starts on 10-06. The new length comes from the request. The request must be all-day too,
  // which plan_update checks before calling.
  if (series.all_day) {
    const auto start = *parse_date(*request.start);
    const auto days = start - *parse_date(at);
    shift.by = std::chrono::duration_cast<std::chrono::seconds>(days);
    const auto first = *parse_date(series.start) + days;
    series.start = format_date(first);
    series.end = format_date(first + (*parse_date(*request.end) - start));
  } else {
    const Wall start = to_wall(*parse_instant(*request.start), new_zone);
    const Wall end = to_wall(*parse_instant(*request.end), new_zone);
    // Both sides are wall times in the new zone, so a move from 09:00 to 10:00 is one hour even if
    // the zone changes as well. It must be set before the next line, which uses the shift to move
    // the first occurrence.
    shift.by = start - to_wall(to_utc(*parse_wall(at), old_zone), new_zone);
    const Wall first = *parse_wall(shift(series.start));
    series.start = format_wall(first);
    // The length is the wall-clock distance between the requested start and end, set from the new
    // first start.
    series.end = format_wall(first + (end - start));
    series.zone = new_zone->name();
  }
  return shift;
}

// Notes the id and version each row had when it was read, so it must be given the rows from the
// target, not copies that were already bumped. Null entries are skipped, which lets callers pass
// an override that may not exist.
storage::EventWrite expect(std::initializer_list<const EventRecord *> rows) {
  storage::EventWrite write;
  for (const auto *row : rows) {
    if (row) write.expect.emplace_back(row->id, row->version);
  }
  return write;
}

// Takes the row by value, so the original keeps the version that expect has to record.
EventRecord bumped(EventRecord row) {
  ++row.version;
  return row;
}

// A new override row for one occurrence of the master.
EventRecord override_for(const EventRecord &master, const std::string &recurrence_id, const ChangeContext &context) {
  // Everything not reset below, such as title, guests and uid, is inherited from the master. The
  // rule and its dates are cleared because an override stands for one occurrence, and a row with a
  // rule would count as a series itself.
  EventRecord row = master;
  row.id = context.new_id();
  row.recurrence_id = recurrence_id;
  row.rrule.clear();
  row.exdates.clear();
  row.rdates.clear();
  row.request_id.clear();
  row.version = 0; // bumped to 1 when written
  const auto *zone = zone_of(master, context.floating);
  // Finds the end of the occurrence. For all-day events the master's end moves by the days between
  // master start and occurrence. For timed ones the text passed in isn't used: the master's length
  // in elapsed time is added to the occurrence's start, so a 09:00 to 10:30 master gives 10:30
  // again on an ordinary day.
  auto shift = [&](const std::string &text) {
    if (master.all_day) {
      return format_date(*parse_date(text) + (*parse_date(recurrence_id) - *parse_date(master.start)));
    }
    auto length = to_utc(*parse_wall(master.end), zone) - to_utc(*parse_wall(master.start), zone);
    return format_wall(to_wall(to_utc(*parse_wall(recurrence_id), zone) + length, zone));
  };
  // Until the user's change is applied, the occurrence starts exactly where the series puts it.
  row.start = recurrence_id;
  row.end = shift(master.end);
  return row;
}

std::variant<PlannedChange, ChangeRefused> refused(int status, std::string_view message) {
  return ChangeRefused{status, std::string(message)};
}

// Removes the event with all its overrides, so none is left without a master. No row remains to
// point to, so event_id and version aren't filled in.
std::variant<PlannedChange, ChangeRefused> delete_rows(const Target &target) {
  PlannedChange planned;
  planned.write = expect({&target.record});
  planned.write.remove.push_back(target.record.id);
  for (const auto &o : target.overrides) planned.write.remove.push_back(o.id);
  return planned;
}

std::variant<PlannedChange, ChangeRefused> plan_delete(const ChangeRequest &request, const Target &target,
                                                       const ChangeContext &context) {
  // An event that was not addressed by occurrence is deleted whole, whatever scope the request
  // carries.
  if (!target.recurrence_id || request.scope == "series") return delete_rows(target);
  const auto &master = target.record;
  const auto &at = *target.recurrence_id;
  PlannedChange planned;
  planned.write = expect({&master, target.override_row ? &*target.override_row : nullptr});
  EventRecord changed = bumped(master);
  if (request.scope == "following") {
    // Ending the series before its first occurrence would leave a rule that never fires, so the
    // rows are deleted instead.
    if (at <= master.start) return delete_rows(target);
    end_series_before(changed, at, zone_of(master, context.floating));
    for (const auto &o : target.overrides) {
      // Overrides before the cut stay with the shortened series; those at or after it would belong
      // to no occurrence any more.
      if (o.recurrence_id >= at) {
        planned.write.expect.emplace_back(o.id, o.version);
        planned.write.remove.push_back(o.id);
      }
    }
  } else {
    // One occurrence is deleted by excluding its date from the master. The check keeps a date from
    // being listed twice, and sorting keeps the order read_recurrence_lines also gives.
    if (std::ranges::find(changed.exdates, at) == changed.exdates.end()) changed.exdates.push_back(at);
    std::ranges::sort(changed.exdates);
    if (target.override_row) planned.write.remove.push_back(target.override_row->id);
  }
  planned.write.put.push_back(changed);
  planned.event_id = master.id;
  planned.version = changed.version;
  return planned;
}

// Answers on the row that stands for what was addressed: the existing override, a new override for
// an occurrence that has none, or the event itself. Answering for one occurrence thereby leaves
// the answer on the rest of the series alone.
std::variant<PlannedChange, ChangeRefused> plan_respond(const ChangeRequest &request, const Target &target,
                                                        const ChangeContext &context) {
  EventRecord row = target.recurrence_id
                        ? (target.override_row ? *target.override_row
                                               : override_for(target.record, *target.recurrence_id, context))
                        : target.record;
  // An empty user address matches nobody, so a guest entry with an empty address can't be taken
  // for the user.
  auto self = std::ranges::find_if(row.attendees, [&](const Attendee &a) {
    return !context.user_email.empty() && lower(a.email) == lower(context.user_email);
  });
  // The organiser is on the list but has no invitation to answer, so the refusal is the same as
  // for someone who isn't on it.
  if (self == row.attendees.end() || self->organizer) return refused(400, texts::kNotAGuest);
  self->response_status = request.response_status;
  PlannedChange planned;
  // Built from the target rather than from `row`. A new override has no stored version to expect,
  // so only the master is recorded then.
  planned.write = expect({&target.record, target.override_row ? &*target.override_row : nullptr});
  row = bumped(std::move(row));
  planned.event_id = row.id;
  planned.version = row.version;
  planned.write.put.push_back(std::move(row));
  return planned;
}

// Handles three cases in turn: the event as a whole, a single occurrence through an override row,
// and a series changed from one occurrence on. The last either changes the master itself or splits
// it in two.
std::variant<PlannedChange, ChangeRefused> plan_update(const ChangeRequest &request, const Target &target,
                                                       const ChangeContext &context) {
  const auto &record = target.record;
  const auto *old_zone = zone_of(record, context.floating);
  const auto *zone = request_zone(request, &record, context.floating);
  PlannedChange planned;

  if (!target.recurrence_id) {
    EventRecord changed = bumped(record);
    apply_details(changed, request);
    // Moving a series needs times of the same kind as before, because the distance between a date
    // and a wall time has no use here. Single events and changes of kind take the requested times
    // directly.
    if (is_series(record) && request.start && request.all_day == record.all_day) {
      // The series as a whole: its first occurrence moves, the rest follows.
      auto shift = move_series(changed, record.start, request, old_zone, zone);
      // Excluded and extra dates name occurrences by their time, so they must move along; a series
      // moved from 09:00 to 10:00 would no longer match an exclusion at 09:00.
      for (auto &d : changed.exdates) d = shift(d);
      for (auto &d : changed.rdates) d = shift(d);
    } else {
      apply_times(changed, request, zone);
    }
    // Compared with the lines of the stored record, not the changed one. A client that sends the
    // lines back as it got them has changed nothing, and applying them would undo the shift of the
    // dates just above.
    if (request.recurrence_rules && *request.recurrence_rules != recurrence_lines(record)) {
      if (auto problem = apply_recurrence(changed, *request.recurrence_rules, zone)) return refused(400, *problem);
    }
    planned.write = expect({&record});
    planned.write.put.push_back(changed);
    planned.event_id = changed.id;
    planned.version = changed.version;
    return planned;
  }

  const auto &at = *target.recurrence_id;
  if (request.scope == "instance") {
    // The row keeps its recurrence id even when its start moves, because that id ties it to the
    // occurrence it replaces. Repeat lines in the request have no effect in this scope.
    EventRecord row = target.override_row ? *target.override_row : override_for(record, at, context);
    apply_details(row, request);
    apply_times(row, request, zone);
    row = bumped(std::move(row));
    planned.write = expect({&record, target.override_row ? &*target.override_row : nullptr});
    planned.event_id = row.id;
    planned.version = row.version;
    planned.write.put.push_back(std::move(row));
    return planned;
  }

  const bool rules_changed = request.recurrence_rules && *request.recurrence_rules != recurrence_lines(record);
  // Changing the first occurrence and all following ones is a change to the whole series, so no
  // split is made that would leave an empty first half.
  const bool from_first = request.scope == "series" || at <= record.start;
  planned.write = expect({&record});
  EventRecord series = record;
  std::vector<const EventRecord *> later; // overrides the split resets
  if (from_first) {
    series = bumped(record);
  } else {
    // The old row keeps its id and ends before the cut; the copy becomes a new series starting at
    // the cut, with its own id and uid. The request id is cleared so that two rows don't carry the
    // same one.
    EventRecord ended = bumped(record);
    end_series_before(ended, at, old_zone);
    planned.write.put.push_back(ended);
    series.id = context.new_id();
    series.uid = series.id;
    series.request_id.clear();
    series.version = 1;
    // The counterpart of end_series_before, which drops the dates from the cut on: each date ends
    // up in exactly one of the two halves.
    std::erase_if(series.exdates, [&](const std::string &d) { return d < at; });
    std::erase_if(series.rdates, [&](const std::string &d) { return d < at; });
    auto parts = rule_parts(series.rrule);
    for (auto &[name, value] : parts) {
      // The old half has used up part of the COUNT. With COUNT=10 and a split at the fourth
      // occurrence, three came before it and the new series gets COUNT=7. At least one remains, as
      // a COUNT of zero would break the limits in rule_limits.
      if (name == "COUNT") value = std::to_string(std::max(1, std::stoi(value) - instances_before(record, at, old_zone)));
    }
    series.rrule = join_rule(parts);
    // Moves the end by the same wall-clock distance as the start. It must run before series.start
    // is overwritten below, since the distance is measured from the old start.
    series.end = Shift{.all_day = series.all_day, .from = old_zone, .to = old_zone,
                       .by = std::chrono::duration_cast<std::chrono::seconds>(
                           series.all_day ? Wall{*parse_date(at)} - Wall{*parse_date(series.start)}
                                          : *parse_wall(at) - *parse_wall(series.start))}(series.end);
    series.start = at;
    // These overrides belong to occurrences that now lie in the new series; they are removed at
    // the end, so those occurrences follow the new series again.
    for (const auto &o : target.overrides) {
      if (o.recurrence_id >= at) later.push_back(&o);
    }
  }
  apply_details(series, request);
  // Without a start in the request the allDay flag says nothing, so it can't turn an event from
  // one kind into the other.
  const bool kind_changes = request.start && request.all_day != record.all_day;
  if (kind_changes) {
    // Between all-day and timed no occurrence keeps its identity: the
    // exceptions go.
    apply_times(series, request, zone);
    series.exdates.clear();
    series.rdates.clear();
    // After a split the affected overrides are already in `later`; adding them all here would also
    // remove those of the ended half.
    if (from_first) {
      for (const auto &o : target.overrides) later.push_back(&o);
    }
  } else {
    // After a split series.start equals `at`, so the new series begins exactly at the requested
    // start. Otherwise the first occurrence moves by as much as the one the user dragged.
    auto shift = move_series(series, at, request, old_zone, zone);
    for (auto &d : series.exdates) d = shift(d);
    for (auto &d : series.rdates) d = shift(d);
    // An override is found by comparing its recurrence id with the occurrence, so it must move
    // with the series. With a move from 09:00 to 10:00, an id ending in T09:00:00 becomes
    // T10:00:00. A change of details alone skips this and leaves the override rows and their
    // versions as they are.
    if (from_first && (shift.by.count() != 0 || old_zone != zone)) {
      for (const auto &o : target.overrides) {
        EventRecord moved = bumped(o);
        moved.recurrence_id = shift(o.recurrence_id);
        planned.write.expect.emplace_back(o.id, o.version);
        // Removed first, then written anew: a shift by whole weeks may land
        // one override on the recurrence id another still holds.
        planned.write.remove.push_back(o.id);
        planned.write.put.push_back(std::move(moved));
      }
    }
  }
  // Comes after the move, so that the new lines replace the shifted dates and are read with the
  // series' final kind. A refusal here discards everything planned so far.
  if (rules_changed) {
    if (auto problem = apply_recurrence(series, *request.recurrence_rules, zone)) return refused(400, *problem);
  }
  for (const auto *o : later) {
    planned.write.expect.emplace_back(o->id, o->version);
    planned.write.remove.push_back(o->id);
  }
  // Id and version are read before the row is moved away. After a split they are those of the new
  // series, which now holds the occurrence the user changed.
  planned.event_id = series.id;
  planned.version = series.version;
  planned.write.put.push_back(std::move(series));
  return planned;
}

} // namespace

// Accepts 7, "7" and W/"7" as version 7. Trailing characters, negative numbers and values beyond
// 64 bits give nothing instead of a partly read number.
std::optional<std::int64_t> parse_etag(std::string_view text) {
  if (text.starts_with("W/")) text.remove_prefix(2);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::string etag_text(std::int64_t version) { return "\"" + std::to_string(version) + "\""; }

// Reads the lines in whatever order they come and turns every date into the stored form for
// `zone`. It stops at the first problem with a sentence for the user. No lines at all give an
// empty recurrence, which is how a series becomes a single event.
std::variant<Recurrence, std::string> read_recurrence_lines(const std::vector<std::string> &lines, bool all_day,
                                                            const date::time_zone *zone) {
  Recurrence recurrence;
  if (lines.size() > 30) return std::string(texts::kRuleForm);
  bool has_rule = false;
  for (const auto &line : lines) {
    // A line break inside an entry would make two lines out of one once the lines are written out
    // as text.
    if (line.size() > 2048 || line.find_first_of("\r\n") != std::string::npos) return std::string(texts::kRuleForm);
    if (line.starts_with("RRULE:")) {
      auto value = std::string_view(line).substr(6);
      // A second RRULE is refused rather than replacing the first one.
      if (value.empty() || has_rule) return std::string(texts::kRuleForm);
      has_rule = true;
      // The service's own limits are tested before the general check, so a rule that breaks both
      // is answered with the sentence about limits.
      if (auto limits = rule_limits(value)) return *limits;
      if (auto problem = rule_problem(value)) return *problem;
      recurrence.rrule = std::string(value);
      continue;
    }
    const bool exdate = line.starts_with("EXDATE");
    if (!exdate && !line.starts_with("RDATE")) return std::string(texts::kRuleForm);
    auto colon = line.find(':');
    if (colon == std::string::npos || colon + 1 == line.size()) return std::string(texts::kRuleForm);
    // What stands between the name and the colon: for EXDATE;TZID=Europe/Berlin:20261021T090000 it
    // is ;TZID=Europe/Berlin. It has to be empty or begin with a semicolon, otherwise a name like
    // EXDATES would pass for EXDATE.
    auto head = std::string_view(line).substr(exdate ? 6 : 5, colon - (exdate ? 6 : 5));
    if (!head.empty() && head.front() != ';') return std::string(texts::kRuleForm);
    std::string tzid;
    for (auto param : split(head, ';')) {
      // The leading semicolon always yields one empty piece in front.
      if (param.empty()) continue;
      if (param.starts_with("TZID=")) {
        // The zone is only noted here; read_date_value looks it up once a value needs it.
        tzid = std::string(param.substr(5));
      } else if (param != "VALUE=DATE" && param != "VALUE=DATE-TIME") {
        return "The repeat rule’s “" + std::string(param) + "” isn’t something Plumdial understands.";
      }
    }
    // Several EXDATE or RDATE lines add up, each with a TZID of its own.
    auto &into = exdate ? recurrence.exdates : recurrence.rdates;
    for (auto value : split(std::string_view(line).substr(colon + 1), ',')) {
      std::string refusal;
      auto read = read_date_value(value, tzid, all_day, zone, refusal);
      if (!read) return refusal;
      into.push_back(std::move(*read));
    }
  }
  // Values may come from several lines and zones, so they are in order only after conversion. The
  // stored lists are sorted whatever the request's order was.
  std::ranges::sort(recurrence.exdates);
  std::ranges::sort(recurrence.rdates);
  return recurrence;
}

// Writes the stored recurrence back as lines that read_recurrence_lines accepts. plan_update
// compares them with the request text for text, so a change in this format or in the order of
// lines makes untouched rules look changed.
std::vector<std::string> recurrence_lines(const EventRecord &event) {
  std::vector<std::string> lines;
  if (!event.rrule.empty()) lines.push_back("RRULE:" + event.rrule);
  auto dates = [&](const char *name, const std::vector<std::string> &list) {
    if (list.empty()) return;
    std::string line = name;
    // An event without a zone gets no TZID, so its times are read back as plain wall times.
    if (event.all_day) {
      line += ";VALUE=DATE";
    } else if (!event.zone.empty()) {
      line += ";TZID=" + event.zone;
    }
    line += ':';
    for (std::size_t i = 0; i < list.size(); ++i) line += (i ? "," : "") + compact(list[i]);
    lines.push_back(std::move(line));
  };
  dates("EXDATE", event.exdates);
  dates("RDATE", event.rdates);
  return lines;
}

// Splits at the last underscore, so the event id may contain some itself: a_b_20261021 gives a_b
// and 20261021. Whether the second part names an occurrence is for occurrence_of to decide.
std::optional<std::pair<std::string, std::string>> split_occurrence_id(const std::string &event_id) {
  auto at = event_id.rfind('_');
  if (at == std::string::npos || at == 0 || at + 1 == event_id.size()) return std::nullopt;
  return std::pair{event_id.substr(0, at), event_id.substr(at + 1)};
}

// Turns the suffix of an occurrence id into a recurrence id, and gives nothing if the series has
// no such occurrence. All-day suffixes are dates; timed ones are UTC, so 20261021T070000Z in a
// Berlin series becomes 2026-10-21T09:00:00.
std::optional<std::string> occurrence_of(const EventRecord &master, const std::vector<EventRecord> &overrides,
                                         std::string_view suffix, const date::time_zone *floating) {
  if (!is_series(master)) return std::nullopt;
  const auto *zone = zone_of(master, floating);
  std::string recurrence_id;
  Window window{};
  if (master.all_day) {
    auto day = suffix.size() == 8 && digits(suffix) ? parse_date(dashed_date(suffix)) : std::nullopt;
    if (!day) return std::nullopt;
    recurrence_id = format_date(*day);
    // The window covers just the one day, or one second for timed events, so a long series isn't
    // expanded in full to check one occurrence.
    window.first_day = *day;
    window.end_day = *day + date::days{1};
  } else {
    auto wall = suffix.size() == 16 && suffix.back() == 'Z' ? basic_wall(suffix.substr(0, 15)) : std::nullopt;
    if (!wall) return std::nullopt;
    const Instant start{wall->time_since_epoch()};
    recurrence_id = format_wall(to_wall(start, zone));
    window.from = start;
    window.to = start + std::chrono::seconds{1};
  }
  // An override settles the question before the rule is asked: a cancelled one means the
  // occurrence is gone, any other that it exists.
  for (const auto &o : overrides) {
    if (o.recurrence_id == recurrence_id) {
      if (o.cancelled) return std::nullopt;
      return recurrence_id;
    }
  }
  auto found = expand(master, window, floating);
  if (!found) return std::nullopt;
  for (const auto &occurrence : *found) {
    // An occurrence inside the window isn't enough; it has to carry the very id that was asked
    // for.
    if (occurrence.recurrence_id == recurrence_id) return recurrence_id;
  }
  return std::nullopt;
}

// Works out when the addressed event or occurrence takes place and which row describes it. The
// result points into `target`, which therefore has to outlive it. Times that can't be parsed give
// nothing.
std::optional<ResolvedOccurrence> resolve_occurrence(const Target &target, const date::time_zone *floating) {
  const auto &master = target.record;
  const bool series = is_series(master);
  // Places the row's length at `start`, so a master's first occurrence serves as the measure for
  // each later one.
  auto occurrence_from = [&](const EventRecord &row, const std::string &start) -> std::optional<Occurrence> {
    const auto *zone = zone_of(row, floating);
    Occurrence o{.recurrence_id = start, .all_day = row.all_day};
    if (row.all_day) {
      auto first = parse_date(row.start), last = parse_date(row.end), at = parse_date(start);
      if (!first || !last || !at) return std::nullopt;
      o.start_day = *at;
      // An all-day occurrence lasts at least one day, even if the stored end isn't after the
      // start.
      o.end_day = *at + std::max(date::days{1}, *last - *first);
    } else {
      auto first = parse_wall(row.start), last = parse_wall(row.end), at = parse_wall(start);
      if (!first || !last || !at || !zone) return std::nullopt;
      o.start = to_utc(*at, zone);
      // The length is taken between instants, so it is elapsed time even across a clock change,
      // and an end before the start counts as zero.
      o.end = o.start + std::max(std::chrono::seconds{0}, to_utc(*last, zone) - to_utc(*first, zone));
    }
    return o;
  };
  const std::string at = target.recurrence_id ? *target.recurrence_id : master.start;
  auto original = occurrence_from(master, at);
  if (!original) return std::nullopt;
  if (!series) return ResolvedOccurrence{&master, *original, master.id, false};
  // Made from the place the series gives the occurrence, not from an override's own start, so the
  // id stays the same when the occurrence is moved.
  const auto provider_id = occurrence_event_id(master.id, *original);
  if (target.override_row) {
    auto own = occurrence_from(*target.override_row, target.override_row->start);
    if (!own) return std::nullopt;
    return ResolvedOccurrence{&*target.override_row, *own, provider_id, true};
  }
  return ResolvedOccurrence{&master, *original, provider_id, true};
}

namespace {

// The two public web hosts files may be linked from.
constexpr std::string_view kAttachmentHosts[] = {"drive.google.com", "docs.google.com"};

// Compares the whole authority with the listed hosts, so subdomains and an added port don't match.
// The scheme and host are compared without regard to case.
bool attachment_link(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size() || lower(std::string(url.substr(0, kScheme.size()))) != kScheme) return false;
  auto rest = url.substr(kScheme.size());
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  const auto host = lower(std::string(authority));
  return std::ranges::find(kAttachmentHosts, host) != std::end(kAttachmentHosts);
}

// Runs three passes, so that the most telling sentence wins: repeated links first, then the form
// of each entry, then the host. `out` may be partly filled when a problem is returned, so the
// caller uses it only on success.
std::optional<std::string> check_attachments(const nlohmann::json &list, std::vector<Attachment> &out) {
  if (!list.is_array()) return std::string(texts::kAttachmentInvalid);
  if (list.size() > 25) return std::string(texts::kTooManyAttachments);
  std::set<std::string> seen;
  for (const auto &item : list) {
    // Malformed entries are passed over here and refused in the next loop. The contains test must
    // come first, because reading a missing key from a constant JSON object is undefined.
    if (!item.is_object() || !item.contains("fileUrl") || !item["fileUrl"].is_string()) continue;
    if (!seen.insert(item["fileUrl"].get<std::string>()).second) return std::string(texts::kDuplicateAttachment);
  }
  for (const auto &item : list) {
    if (!item.is_object()) return std::string(texts::kAttachmentInvalid);
    auto url = item.find("fileUrl");
    auto title = item.find("title");
    auto mime = item.find("mimeType");
    // The link is measured in bytes, the title below in characters. A title of nothing but blanks
    // is refused as well.
    if (url == item.end() || !url->is_string() || url->get<std::string>().size() > 2048) {
      return std::string(texts::kAttachmentInvalid);
    }
    if (title == item.end() || !title->is_string() || utf8_length(title->get<std::string>()) > 300 ||
        title->get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos) {
      return std::string(texts::kAttachmentInvalid);
    }
    // The type is optional: a missing or null mimeType is stored as an empty text.
    if (mime != item.end() && !mime->is_null() && (!mime->is_string() || mime->get<std::string>().size() > 200)) {
      return std::string(texts::kAttachmentInvalid);
    }
    out.push_back({url->get<std::string>(), title->get<std::string>(),
                   mime != item.end() && mime->is_string() ? mime->get<std::string>() : std::string()});
  }
  for (const auto &a : out) {
    if (!attachment_link(a.file_url)) return std::string(texts::kAttachmentHost);
  }
  return std::nullopt;
}

// A check of form only: one @ with something on either side, at most 320 bytes, and none of the
// blanks, brackets or separators that a pasted list of addresses would contain.
bool plausible_email(const std::string &text) {
  auto at = text.find('@');
  return text.size() <= 320 && at != std::string::npos && at > 0 && at + 1 < text.size() &&
         text.find('@', at + 1) == std::string::npos && text.find_first_of(" \t\r\n<>,;") == std::string::npos;
}

} // namespace

std::variant<ChangeRequest, std::string> read_change_request(const nlohmann::json &body) {
  const std::string unreadable(texts::kChangeUnreadable);
  if (!body.is_object()) return unreadable;
  ChangeRequest r;
  // The helpers below clear this flag and carry on instead of returning, so a group of members can
  // be read in a row. It has to be tested before each return of a request.
  bool ok = true;
  // A member of the wrong type makes the whole request unreadable: the client
  // never sends one, so it can only be a broken caller.
  auto text = [&](const char *name) -> std::optional<std::string> {
    auto found = body.find(name);
    if (found == body.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
      ok = false;
      return std::nullopt;
    }
    return found->get<std::string>();
  };
  auto flag = [&](const char *name) -> std::optional<bool> {
    auto found = body.find(name);
    if (found == body.end() || found->is_null()) return std::nullopt;
    if (!found->is_boolean()) {
      ok = false;
      return std::nullopt;
    }
    return found->get<bool>();
  };
  auto texts_of = [&](const char *name) -> std::optional<std::vector<std::string>> {
    auto found = body.find(name);
    if (found == body.end() || found->is_null()) return std::nullopt;
    std::vector<std::string> out;
    if (!found->is_array()) {
      ok = false;
      // The list returned on an error isn't used, as the cleared flag makes the request fail.
      return out;
    }
    for (const auto &item : *found) {
      if (!item.is_string()) {
        ok = false;
        return out;
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  };
  // An unset value passes; only a value outside the list makes the request unreadable.
  auto one_of = [&](const std::optional<std::string> &value, std::initializer_list<std::string_view> allowed) {
    if (value && std::ranges::find(allowed, std::string_view(*value)) == allowed.end()) ok = false;
  };

  r.action = text("action").value_or("");
  r.account_id = text("accountId").value_or("");
  r.calendar_id = text("calendarId").value_or("");
  r.event_id = text("eventId").value_or("");
  one_of(r.action, {"create", "update", "delete", "respond"});
  if (!ok || r.action.empty() || r.account_id.empty() || r.calendar_id.empty()) return unreadable;
  if (r.action != "create" && r.event_id.empty()) return unreadable;
  // A malformed etag is refused rather than ignored, since without one plan_change would skip its
  // comparison of versions.
  if (auto etag = text("etag")) {
    r.etag = parse_etag(*etag);
    if (!r.etag) return unreadable;
  }
  // An answer needs only the response status, so the function returns here and the scope keeps its
  // default.
  if (r.action == "respond") {
    auto status = text("responseStatus");
    if (!ok || !status || (*status != "accepted" && *status != "tentative" && *status != "declined")) {
      return std::string(texts::kResponseInvalid);
    }
    r.response_status = *status;
    return r;
  }
  r.scope = text("recurrenceScope").value_or("instance");
  one_of(r.scope, {"instance", "following", "series"});
  r.request_id = text("requestId").value_or("");
  if (r.request_id.size() > 256) ok = false;
  // A deletion uses no details, so whatever else the body holds isn't looked at.
  if (r.action == "delete") {
    if (!ok) return unreadable;
    return r;
  }

  // Absent members stay unset, and apply_details leaves the event's value alone for those.
  r.title = text("title");
  r.location = text("location");
  r.description = text("description");
  r.start = text("start");
  r.end = text("end");
  r.all_day = flag("allDay").value_or(false);
  r.attendees = texts_of("attendees");
  r.recurrence_rules = texts_of("recurrenceRules");
  r.time_zone = text("timeZone");
  r.meet = text("meet").value_or("keep");
  one_of(r.meet, {"keep", "create", "remove"});
  r.guests_can_modify = flag("guestsCanModify");
  r.guests_can_invite_others = flag("guestsCanInviteOthers");
  r.guests_can_see_other_guests = flag("guestsCanSeeOtherGuests");
  r.visibility = text("visibility");
  one_of(r.visibility, {"default", "private", "public"});
  r.transparency = text("transparency");
  one_of(r.transparency, {"opaque", "transparent"});
  r.color_id = text("colorId");
  // An empty colour id is let through and stored as it is; any other has to be one event_color
  // knows.
  if (r.color_id && !r.color_id->empty() && !event_color(*r.color_id)) ok = false;
  // The call still has an effect: a value that isn't text clears the flag.
  text("recurrence"); // passed through by the client; nothing to keep here
  if (!ok) return unreadable;

  // Looked up directly rather than through a helper, because null and left out differ here: null
  // means no reminder, left out means the calendar's default.
  if (auto minutes = body.find("reminderMinutes"); minutes != body.end()) {
    if (minutes->is_null()) {
      // Sets the outer optional to an empty inner one. Assigning std::nullopt would clear the
      // outer one instead and mean the default.
      r.reminder_minutes = std::optional<int>();
    } else if (minutes->is_number_integer() && minutes->get<std::int64_t>() >= 0 &&
               minutes->get<std::int64_t>() <= 40320) {
      r.reminder_minutes = std::optional<int>(minutes->get<int>());
    } else {
      return std::string(texts::kReminderInvalid);
    }
  }
  if (r.title) {
    // Trimmed before it is measured, so blanks at the ends don't count towards the 120 characters.
    // A title of blanks becomes an empty one.
    auto first = r.title->find_first_not_of(" \t\r\n");
    *r.title = first == std::string::npos ? "" : r.title->substr(first, r.title->find_last_not_of(" \t\r\n") - first + 1);
    if (utf8_length(*r.title) > 120) return std::string(texts::kTitleTooLong);
  }
  if (r.location && utf8_length(*r.location) > 1024) return std::string(texts::kLocationTooLong);
  if (r.description && utf8_length(*r.description) > 8192) return std::string(texts::kDescriptionTooLong);
  if (r.attendees) {
    if (r.attendees->size() > 200 || !std::ranges::all_of(*r.attendees, plausible_email)) {
      return std::string(texts::kGuestInvalid);
    }
  }
  // UTC serves for the check of the repeat lines when the request names no zone; the planners
  // choose the event's actual zone through request_zone.
  const date::time_zone *zone = date::locate_zone("UTC");
  if (r.time_zone) {
    zone = find_zone(*r.time_zone);
    if (!zone) return std::string(texts::kZoneInvalid);
  }
  // One time without the other is refused, and a new event needs both. An update may leave out
  // both to keep the times as they are.
  if (r.start.has_value() != r.end.has_value() || (r.action == "create" && !r.start)) {
    return std::string(texts::kTimesInvalid);
  }
  if (r.start) {
    if (r.all_day) {
      auto start = parse_date(*r.start), end = parse_date(*r.end);
      if (!start || !end) return std::string(texts::kTimesInvalid);
      // The end is exclusive, so an all-day event on 2026-10-21 has to end on 2026-10-22; equal
      // dates would cover no day.
      if (*end <= *start) return std::string(texts::kEndBeforeStart);
    } else {
      // Compared as instants, so a start and an end with different offsets are still ordered
      // rightly: 10:00+02:00 is earlier than 09:00Z.
      auto start = parse_instant(*r.start), end = parse_instant(*r.end);
      if (!start || !end) return std::string(texts::kTimesInvalid);
      if (*end <= *start) return std::string(texts::kEndBeforeStart);
    }
  }
  if (r.recurrence_rules) {
    // Checked here for their form; read into the event's own zone later.
    auto read = read_recurrence_lines(*r.recurrence_rules, r.all_day, zone);
    if (auto *problem = std::get_if<std::string>(&read)) return *problem;
  }
  // Null or left out keeps the stored attachments, while an empty array is a list of none and
  // removes them.
  if (auto attachments = body.find("attachments"); attachments != body.end() && !attachments->is_null()) {
    std::vector<Attachment> list;
    if (auto problem = check_attachments(*attachments, list)) return *problem;
    r.attachments = std::move(list);
  }
  return r;
}

// A new event has no earlier row, so the plan expects no versions. The times are applied before
// the repeat lines, because all_day decides how those are read.
std::variant<PlannedChange, ChangeRefused> plan_create(const ChangeRequest &request, const ChangeContext &context) {
  EventRecord event;
  event.id = context.new_id();
  event.uid = event.id;
  event.request_id = request.request_id;
  event.version = 1;
  const auto *zone = request_zone(request, nullptr, context.floating);
  apply_details(event, request);
  apply_times(event, request, zone);
  if (request.recurrence_rules) {
    if (auto problem = apply_recurrence(event, *request.recurrence_rules, zone)) return refused(400, *problem);
  }
  PlannedChange planned;
  planned.event_id = event.id;
  planned.version = event.version;
  // The wish for a meeting link doesn't stop the event from being saved; the user is told in a
  // warning instead.
  if (request.meet == "create") planned.warning = texts::kNoMeetingLinks;
  // Id and version were copied out above, as the event is moved from here.
  planned.write.put.push_back(std::move(event));
  return planned;
}

// Checks the version once for all actions and then hands over to the planner for the action.
std::variant<PlannedChange, ChangeRefused> plan_change(const ChangeRequest &request, const Target &target,
                                                       const ChangeContext &context) {
  // The client's etag belongs to the row it was shown, which for an overridden occurrence is the
  // override and not the master.
  const auto &read_from = target.override_row ? *target.override_row : target.record;
  // A request without an etag skips the comparison. Otherwise a change based on an older version
  // is refused with 409 before anything is planned.
  if (request.etag && *request.etag != read_from.version) return refused(409, texts::kChangedElsewhere);
  // Stays the answer for an action that none of the branches takes; "create" is one, as it goes
  // through plan_create.
  std::variant<PlannedChange, ChangeRefused> planned = refused(400, texts::kChangeUnreadable);
  if (request.action == "delete") {
    planned = plan_delete(request, target, context);
  } else if (request.action == "respond") {
    planned = plan_respond(request, target, context);
  } else if (request.action == "update") {
    planned = plan_update(request, target, context);
    // The warning goes only onto a plan that succeeded; a refusal keeps its own sentence.
    if (auto *done = std::get_if<PlannedChange>(&planned); done && request.meet == "create") {
      done->warning = texts::kNoMeetingLinks;
    }
  }
  return planned;
}

} // namespace plumdial::calendar
