/*
 * Turns RRULE, EXDATE and RDATE lines into the fields an event stores, and those fields back into
 * lines. On the way in, a rule passes plain limits and then check_rule, while each date is brought
 * to the event's own zone and stored form; the first problem ends the reading with a 400 refusal.
 * On the way out, long date lists are split to fit the same line length the reader enforces. The
 * small helpers for taking rules apart and changing one part keep the order of the parts.
 */
#include "calendar/recurrence_lines.hpp"

#include <algorithm>
#include <charconv>

#include "calendar/bounds.hpp"
#include "calendar/recurrence.hpp"
#include "common/text.hpp"

namespace plumdial::calendar {

namespace {

using text::split;

// The stored form without its separators: 2026-10-21T09:00:00 → 20261021T090000.
std::string compact(std::string_view stored) {
  std::string out;
  for (char c : stored) {
    if (c != '-' && c != ':') out.push_back(c);
  }
  return out;
}

// Checks FREQ, INTERVAL, COUNT and the clash of COUNT with UNTIL; other parts pass through
// unexamined, since check_rule sees the rule next. Names and frequencies are matched in capitals,
// so “freq=DAILY” counts as having no FREQ and is refused.
Result<void> rule_limits(std::string_view value) {
  bool has_count = false, has_until = false, has_freq = false;
  for (const auto &part : rule_parts(value)) {
    // Named, not a structured binding: the lambda below captures them.
    const auto &name = part.first;
    const auto &text = part.second;
    int number = 0;
    auto read = [&] {
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      // The number must fill the whole value: “10x” stops early, “+5” isn't taken by from_chars
      // and an overflowing number gives an error, so all three are refused.
      return error == std::errc{} && end == text.data() + text.size();
    };
    if (name == "FREQ") {
      has_freq = true;
      if (text != "DAILY" && text != "WEEKLY" && text != "MONTHLY" && text != "YEARLY")
        return Error{std::string(texts::kRuleLimits)};
    } else if (name == "INTERVAL") {
      if (!read() || number < 1 || number > 1000) return Error{std::string(texts::kRuleLimits)};
    } else if (name == "COUNT") {
      has_count = true;
      if (!read() || number < 1 || number > 10000) return Error{std::string(texts::kRuleLimits)};
    } else if (name == "UNTIL") {
      has_until = true;
    }
  }
  if (!has_freq || (has_count && has_until)) return Error{std::string(texts::kRuleLimits)};
  return {};
}

// One EXDATE or RDATE value in the stored form of an event in `zone`, or
// why it can't be read.
Result<std::string> read_date_value(std::string_view value, std::string_view tzid, bool all_day,
                                    const date::time_zone *zone) {
  auto refuse = [](std::string why) { return Error{std::move(why)}; };
  auto not_a_date = "The repeat rule’s date “" + std::string(value) + "” isn’t a date.";
  auto time = parse_basic_time(value);
  if (!time) return refuse(not_a_date);
  // A bare date names a whole day, which can't tell which time of a timed event is meant.
  if (time->day) {
    if (!all_day)
      return refuse("The repeat rule’s date “" + std::string(value) + "” needs a time, like " + std::string(value) +
                    "T090000.");
    return format_date(*time->day);
  }
  // The UTC reading is taken over digit for digit, not converted. For an all-day event
  // 20261021T230000Z therefore stays 2026-10-21, even where local time is already the next day.
  const Wall wall = time->utc ? Wall{time->utc->time_since_epoch()} : *time->wall;
  if (all_day) return format_date(date::floor<date::days>(wall));
  const auto *from = tzid.empty() ? nullptr : find_zone(tzid);
  // Comes before the floating case, so an unknown TZID on a timed value is refused even when no
  // conversion would follow.
  if (!tzid.empty() && !from) return refuse(std::string(texts::kZoneInvalid));
  // A floating event has no zone to convert into: a date given in UTC or in
  // a zone keeps the wall time it was written with.
  if (!zone) return format_wall(wall);
  // With Europe/Berlin as the event's zone, 20261021T070000Z becomes 2026-10-21T09:00:00.
  if (time->utc) return format_wall(to_wall(*time->utc, zone));
  if (!tzid.empty()) {
    // In the event's own zone the wall time is the occurrence's name as it
    // stands, also one the clocks skip (02:30 on a spring-forward night).
    if (from == zone) return format_wall(wall);
    // Goes through UTC: 09:00 in New York on 2026-10-21 is 13:00 UTC and is stored as 15:00 for an
    // event in Berlin.
    return format_wall(to_wall(to_utc(wall, from), zone));
  }
  return format_wall(wall);
}

} // namespace

// Splits each piece at its first “=”. Empty pieces are dropped, a piece without “=” gets an empty
// value, and repeated names stay as separate entries.
RuleParts rule_parts(std::string_view rrule) {
  RuleParts parts;
  for (auto part : split(rrule, ';')) {
    if (part.empty()) continue;
    auto eq = part.find('=');
    parts.emplace_back(std::string(part.substr(0, eq)),
                       eq == std::string_view::npos ? "" : std::string(part.substr(eq + 1)));
  }
  return parts;
}

std::string join_rule(const RuleParts &parts) {
  std::string out;
  for (const auto &[name, value] : parts) {
    if (!out.empty()) out += ';';
    out += name + "=" + value;
  }
  return out;
}

std::optional<std::string> rule_part(std::string_view rrule, std::string_view name) {
  for (auto &[part, value] : rule_parts(rrule)) {
    if (part == name) return value;
  }
  return std::nullopt;
}

// An empty value removes the part, so “FREQ=DAILY;COUNT=5” with an empty COUNT becomes
// “FREQ=DAILY”. A present part is changed in place and a new one goes to the end; of a repeated
// name, just the first is touched.
std::string with_rule_part(std::string_view rrule, std::string_view name, const std::string &value) {
  auto parts = rule_parts(rrule);
  auto found = std::ranges::find_if(parts, [&](const auto &p) { return p.first == name; });
  if (value.empty()) {
    if (found != parts.end()) parts.erase(found);
  } else if (found != parts.end()) {
    found->second = value;
  } else {
    parts.emplace_back(std::string(name), value);
  }
  return join_rule(parts);
}

Checked<Recurrence> read_recurrence_lines(const std::vector<std::string> &lines, bool all_day,
                                          const date::time_zone *zone) {
  auto refuse = [](std::string_view message) -> Checked<Recurrence> { return refusal(400, message); };
  Recurrence recurrence;
  if (lines.size() > kMaxRuleLines) return refuse(texts::kRuleForm);
  bool has_rule = false;
  for (const auto &line : lines) {
    if (line.size() > kMaxRuleLineLength || line.find_first_of("\r\n") != std::string::npos)
      return refuse(texts::kRuleForm);
    if (line.starts_with("RRULE:")) {
      auto value = std::string_view(line).substr(6);
      if (value.empty() || has_rule) return refuse(texts::kRuleForm);
      has_rule = true;
      if (auto limits = rule_limits(value); !limits) return refuse(limits.error().message);
      if (auto checked = check_rule(value); !checked) return refuse(checked.error().message);
      recurrence.rrule = std::string(value);
      continue;
    }
    const bool exdate = line.starts_with("EXDATE");
    if (!exdate && !line.starts_with("RDATE")) return refuse(texts::kRuleForm);
    auto colon = line.find(':');
    if (colon == std::string::npos || colon + 1 == line.size()) return refuse(texts::kRuleForm);
    // For “EXDATE;TZID=Europe/Berlin:20261021T090000” this is “;TZID=Europe/Berlin”. Something
    // like “EXDATES:” leaves “S”, which the next check refuses.
    auto head = std::string_view(line).substr(exdate ? 6 : 5, colon - (exdate ? 6 : 5));
    if (!head.empty() && head.front() != ';') return refuse(texts::kRuleForm);
    std::string tzid;
    for (auto param : split(head, ';')) {
      if (param.empty()) continue;
      if (param.starts_with("TZID=")) {
        // VALUE is accepted but not kept, because the form of each value shows whether it is a
        // date or a time.
        tzid = std::string(param.substr(5));
      } else if (param != "VALUE=DATE" && param != "VALUE=DATE-TIME") {
        return refuse("The repeat rule’s “" + std::string(param) + "” isn’t something Plumdial understands.");
      }
    }
    auto &into = exdate ? recurrence.exdates : recurrence.rdates;
    for (auto value : split(std::string_view(line).substr(colon + 1), ',')) {
      auto read = read_date_value(value, tzid, all_day, zone);
      if (!read) return refuse(read.error().message);
      into.push_back(std::move(*read));
    }
  }
  // Duplicates must be neighbours for std::unique to drop them, hence the sort. The limit below
  // then counts distinct dates, though one listed as both EXDATE and RDATE counts twice.
  for (auto *list : {&recurrence.exdates, &recurrence.rdates}) {
    std::ranges::sort(*list);
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  if (recurrence.exdates.size() + recurrence.rdates.size() > bounds::kMaxDatesPerSeries) {
    return refuse(bounds::texts::kTooManyDates);
  }
  return recurrence;
}

std::vector<std::string> recurrence_lines(const EventRecord &event) {
  std::vector<std::string> lines;
  if (!event.rrule.empty()) lines.push_back("RRULE:" + event.rrule);
  auto dates = [&](const char *name, const std::vector<std::string> &list) {
    if (list.empty()) return;
    std::string head = name;
    if (event.all_day) {
      head += ";VALUE=DATE";
    } else if (!event.zone.empty()) {
      // Naming the event's own zone lets read_date_value keep the stored wall times as they stand.
      head += ";TZID=" + event.zone;
    }
    head += ':';
    // A series with many deleted occurrences would otherwise give one line
    // longer than a change may carry, and the editor could not save it.
    std::string line = head;
    for (const auto &value : list) {
      auto item = compact(value);
      // The extra 1 is the comma. Requiring a value on the line already keeps a bare head from
      // being written out.
      if (line.size() > head.size() && line.size() + 1 + item.size() > kMaxRuleLineLength) {
        lines.push_back(std::move(line));
        line = head;
      }
      if (line.size() > head.size()) line += ',';
      line += item;
    }
    lines.push_back(std::move(line));
  };
  dates("EXDATE", event.exdates);
  dates("RDATE", event.rdates);
  return lines;
}

} // namespace plumdial::calendar
