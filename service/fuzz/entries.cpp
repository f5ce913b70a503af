#include "fuzz/entries.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/bounds.hpp"
#include "calendar/change_plan.hpp"
#include "calendar/ics_import.hpp"
#include "calendar/ics_limits.hpp"
#include "calendar/recurrence.hpp"
#include "calendar/recurrence_lines.hpp"
#include "common/text.hpp"

namespace plumdial::fuzz {

namespace {

namespace bounds = calendar::bounds;
using calendar::Days;
using calendar::EventRecord;

std::string_view as_text(const std::uint8_t *data, std::size_t size) {
  return {reinterpret_cast<const char *>(data), size};
}

const date::time_zone *zone(std::string_view name) { return date::locate_zone(name); }

// A year of occurrences around the present: what one feed request expands.
void expand_a_year(const EventRecord &event) {
  const auto first = Days{date::year{2026} / 1 / 1};
  auto expanded = calendar::expand(event, calendar::window_of_days(first, first + date::days{366}),
                                   zone("Europe/Berlin"));
  (void)expanded;
}

bool utf8(std::string_view text) { return calendar::ics_limits::valid_utf8_prefix(text) == text.size(); }

// What the pass before libical hands it: UTF-8 lines within the line bound,
// parts in order inside the text, nothing at all from a refused file.
void check_prepared(const calendar::ics_limits::Prepared &prepared) {
  if (!utf8(prepared.text)) broken("the prepared text isn't UTF-8");
  std::size_t line = 0;
  for (char c : prepared.text) {
    line = c == '\n' ? 0 : line + 1;
    if (line > bounds::kMaxLineBytes) broken("a prepared line is over the line bound");
    if (c == '\0') broken("a NUL reaches libical");
  }
  // Nesting within the parts, counted from their lines as libical will.
  std::size_t depth = 0;
  for (auto line : text::split(prepared.text, '\n')) {
    auto name = line.substr(0, std::min(line.find_first_of(";:"), line.size()));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (text::lower(name) == "begin" && ++depth >= bounds::kMaxComponentDepth) broken("a part nested past the bound");
    if (text::lower(name) == "end" && depth > 0) --depth;
  }
  std::size_t last = 0;
  for (const auto &part : prepared.parts) {
    if (part.begin < last || part.end < part.begin || part.end > prepared.text.size()) broken("a part out of place");
    if (part.end > part.begin && prepared.text[part.end - 1] != '\n') broken("a part that doesn't end a line");
    last = part.end;
  }
  if (prepared.refusal != calendar::ics_limits::Refusal::none && !prepared.text.empty()) {
    broken("a refused file was kept for libical");
  }
}

void check_stored(const EventRecord &e) {
  using text::utf8_length;
  for (const auto *t : {&e.uid, &e.title, &e.location, &e.description, &e.rrule}) {
    if (!utf8(*t)) broken("an imported text isn't UTF-8");
  }
  for (const auto &a : e.attendees) {
    if (!utf8(a.email) || !utf8(a.display_name)) broken("an imported guest isn't UTF-8");
  }
  if (utf8_length(e.title) > bounds::kMaxTitleChars) broken("an imported title is over its bound");
  if (utf8_length(e.location) > bounds::kMaxLocationChars) broken("an imported location is over its bound");
  if (utf8_length(e.description) > bounds::kMaxDescriptionChars) broken("imported notes are over their bound");
  if (e.attendees.size() > bounds::kMaxGuests) broken("an imported event has too many guests");
  if (e.exdates.size() + e.rdates.size() > bounds::kMaxDatesPerSeries) broken("an imported series has too many dates");
  if (e.reminder_minutes && *e.reminder_minutes &&
      (**e.reminder_minutes < 0 || **e.reminder_minutes > bounds::kMaxReminderMinutes)) {
    broken("an imported reminder is out of range");
  }
  if (e.end < e.start) broken("an imported event ends before it starts");
  // Every stored time reads back in the form it was written in.
  auto readable = [&](const std::string &t) {
    return e.all_day ? calendar::parse_date(t).has_value() : calendar::parse_wall(t).has_value();
  };
  if (!readable(e.start) || !readable(e.end)) broken("an imported start or end doesn't read back: " + e.start);
  for (const auto &d : e.exdates) {
    if (!readable(d)) broken("an imported excluded date doesn't read back: " + d);
  }
  for (const auto &d : e.rdates) {
    if (!readable(d)) broken("an imported extra date doesn't read back: " + d);
  }
}

} // namespace

void broken(std::string_view what) {
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void ics_import(const std::uint8_t *data, std::size_t size) {
  const auto prepared = calendar::ics_limits::prepare(as_text(data, size));
  check_prepared(prepared);
  auto read = calendar::read_ics(as_text(data, size));
  if (prepared.refusal != calendar::ics_limits::Refusal::none && (!read.events.empty() || read.skipped.size() != 1)) {
    broken("a file over the nesting bound was read");
  }
  for (const auto &lines : {read.skipped, read.notes}) {
    for (const auto &line : lines) {
      if (!utf8(line)) broken("a sentence of the report isn't UTF-8");
    }
  }
  if (!read.calendar && !read.events.empty()) broken("events from a file that isn't a calendar");
  for (const auto &e : read.events) {
    check_stored(e);
    // What the feed does with every imported series.
    if (e.recurrence_id.empty()) expand_a_year(e);
  }
}

// Input: a first byte that picks all-day or timed and the start, then lines
// separated by newlines, as a change carries them in recurrenceRules.
void recurrence_lines(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return;
  const bool all_day = data[0] & 1;
  const bool floating = data[0] & 2;
  auto lines_text = as_text(data + 1, size - 1);
  std::vector<std::string> lines;
  for (auto line : text::split(lines_text, '\n')) lines.emplace_back(line);
  const auto *event_zone = floating ? nullptr : zone("America/New_York");
  auto read = calendar::read_recurrence_lines(lines, all_day, event_zone);
  auto *recurrence = std::get_if<calendar::Recurrence>(&read);
  if (!recurrence) return;
  if (recurrence->exdates.size() + recurrence->rdates.size() > bounds::kMaxDatesPerSeries) {
    broken("repeat lines past the bound were accepted");
  }
  EventRecord event;
  event.id = "fuzz";
  event.all_day = all_day;
  event.zone = floating ? "" : "America/New_York";
  event.start = all_day ? "2026-03-08" : "2026-03-08T02:30:00";
  event.end = all_day ? "2026-03-09" : "2026-03-08T03:30:00";
  event.rrule = recurrence->rrule;
  event.exdates = recurrence->exdates;
  event.rdates = recurrence->rdates;
  expand_a_year(event);
  // What the editor is shown must be what it can send back.
  auto shown = calendar::recurrence_lines(event);
  auto again = calendar::read_recurrence_lines(shown, all_day, event_zone);
  auto *reread = std::get_if<calendar::Recurrence>(&again);
  if (!reread) broken("lines written back don't read again: " + std::get<calendar::Refusal>(again).message);
  if (reread->rrule != event.rrule || reread->exdates != event.exdates || reread->rdates != event.rdates) {
    broken("lines written back read as another series");
  }
}

// Input: the JSON body of POST /api/google/events/change.
void change_request(const std::uint8_t *data, std::size_t size) {
  auto text = as_text(data, size);
  // The HTTP front refuses documents nested deeper than this before parsing.
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  if (deepest > 64) return;
  auto body = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return;
  auto read = calendar::read_change_request(body);
  auto *request = std::get_if<calendar::ChangeRequest>(&read);
  if (!request) return;
  if (request->title && text::utf8_length(*request->title) > bounds::kMaxTitleChars) broken("a long title was accepted");
  if (request->reminder_minutes && *request->reminder_minutes &&
      (**request->reminder_minutes < 0 || **request->reminder_minutes > bounds::kMaxReminderMinutes)) {
    broken("a reminder out of range was accepted");
  }
  if (request->action != "create") return;
  int next = 0;
  const calendar::ChangeContext context{.user_email = "ann@example.com",
                                        .floating = zone("Europe/Berlin"),
                                        .new_id = [&next] { return "id" + std::to_string(++next); }};
  auto planned = calendar::plan_create(*request, context);
  if (auto *change = std::get_if<calendar::PlannedChange>(&planned)) {
    for (const auto &row : change->write.put) {
      if (row.recurrence_id.empty()) expand_a_year(row);
    }
  }
}

} // namespace plumdial::fuzz
