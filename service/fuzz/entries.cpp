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
#include "connections/multistatus.hpp"

namespace plumdial::fuzz {

namespace {

namespace bounds = calendar::bounds;
using calendar::Days;
using calendar::EventRecord;

// The view borrows the fuzzer's buffer without copying it, so it holds only while the entry point
// runs. The bytes need not be valid UTF-8 or end in a zero.
std::string_view as_text(const std::uint8_t *data, std::size_t size) {
  return {reinterpret_cast<const char *>(data), size};
}

// locate_zone throws for a name the time zone database lacks and never returns null. The names
// passed here are fixed, so a throw points to the machine's zone data, not to the input.
const date::time_zone *zone(std::string_view name) { return date::locate_zone(name); }

// A year of occurrences around the present: what one feed request expands.
void expand_a_year(const EventRecord &event) {
  const auto first = Days{date::year{2026} / 1 / 1};
  auto expanded =
      calendar::expand(event, calendar::window_of_days(first, first + date::days{366}), zone("Europe/Berlin"));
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

// Where a document's first markup after its prolog (byte order mark, XML
// declaration, comments, processing instructions, white space) starts, read
// as ASCII-compatible text: the root element or a document type. npos when
// there is none to find this way.
std::size_t after_prolog(std::string_view xml) {
  std::size_t at = xml.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < xml.size()) {
    const auto rest = xml.substr(at);
    if (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\r' || rest[0] == '\n') {
      ++at;
    } else if (rest.starts_with("<?") || rest.starts_with("<!--")) {
      const bool instruction = rest[1] == '?';
      const auto end = xml.find(instruction ? "?>" : "-->", at + (instruction ? 2 : 4));
      if (end == std::string_view::npos) return end;
      at = end + (instruction ? 2 : 3);
    } else {
      return rest[0] == '<' ? at : std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

bool trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  return text.empty() || (kSpace.find(text.front()) == kSpace.npos && kSpace.find(text.back()) == kSpace.npos);
}

// What an accepted answer may hold, whatever the server sent: every count,
// text and total within its bound, and hrefs the connector can name a
// calendar or an event by.
void check_answer(const connections::Multistatus &answer) {
  namespace limits = connections::limits;
  if (answer.responses.size() > limits::kMaxResponses) broken("more responses than the bound");
  if (answer.sync_token.size() > limits::kMaxPropertyBytes || !trimmed(answer.sync_token)) {
    broken("a sync token over its bound or untrimmed");
  }
  std::size_t items = 0, bytes = 0;
  for (const auto &r : answer.responses) {
    if (r.href.size() > limits::kMaxPropertyBytes || !trimmed(r.href)) broken("a response's href over its bound");
    if (r.status < 0 || r.status > 999) broken("a response status that isn't three digits");
    if (connections::last_segment(r.href).find('/') != std::string::npos) broken("a last segment with a slash");
    for (const auto &p : r.properties) {
      const auto cap = p.ns == connections::kCalDav && p.name == "calendar-data" ? limits::kMaxCalendarDataBytes
                                                                                 : limits::kMaxPropertyBytes;
      std::size_t own = p.ns.size() + p.name.size() + p.text.size();
      for (const auto &d : p.descendants) own += d.size();
      if (own > cap) broken("a property over its cap: " + p.ns + " " + p.name);
      if (!trimmed(p.text)) broken("a property's text untrimmed");
      if (p.name.empty()) broken("a property without a name");
      items += 1 + p.hrefs.size() + p.descendants.size();
      bytes += own;
      for (const auto &h : p.hrefs) {
        if (h.size() > p.text.size() || !trimmed(h)) broken("an href longer than its property's text");
        bytes += h.size();
      }
    }
  }
  if (items > limits::kMaxItems) broken("more values kept than the bound");
  if (bytes > limits::kMaxKeptBytes) broken("more bytes kept than the bound");
}

} // namespace

void broken(std::string_view what) {
  // A string_view has no terminating zero, so the length goes in as the precision, which printf
  // takes as an int.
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
  // libFuzzer also tries empty input, which has no first byte to read.
  if (size == 0) return;
  // Bit 0 picks all-day and bit 1 a floating time; the other bits are ignored. In a hand-written
  // input '0' (0x30) gives timed with a zone, '1' all-day, '2' floating, and '3' both.
  const bool all_day = data[0] & 1;
  const bool floating = data[0] & 2;
  auto lines_text = as_text(data + 1, size - 1);
  std::vector<std::string> lines;
  for (auto line : text::split(lines_text, '\n')) lines.emplace_back(line);
  // A null zone here goes with the empty `event.zone` below; the two must agree, or the lines
  // would be read under one zone and written back under another.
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
  // New York's clocks jump from 02:00 to 03:00 on 8 March 2026, so a timed start at 02:30 doesn't
  // exist there. Expansion has to cope with that gap from the first occurrence.
  event.start = all_day ? "2026-03-08" : "2026-03-08T02:30:00";
  event.end = all_day ? "2026-03-09" : "2026-03-08T03:30:00";
  event.rrule = recurrence->rrule;
  event.exdates = recurrence->exdates;
  event.rdates = recurrence->rdates;
  expand_a_year(event);
  // What the editor is shown must be what it can send back.
  auto shown = calendar::recurrence_lines(event);
  // Reads with the same kind and zone as the first time, so a difference can only come from
  // writing the lines or reading them.
  auto again = calendar::read_recurrence_lines(shown, all_day, event_zone);
  auto *reread = std::get_if<calendar::Recurrence>(&again);
  // Since `broken` never returns, `reread` is not null in the comparison that follows.
  if (!reread) broken("lines written back don't read again: " + std::get<calendar::Refusal>(again).message);
  // Compares the parsed series, not the text: the lines written back may be spelled differently
  // from the input.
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
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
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
  if (request->title && text::utf8_length(*request->title) > bounds::kMaxTitleChars)
    broken("a long title was accepted");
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

// Input: the body of a CalDAV server's 207 answer to PROPFIND or REPORT.
void multistatus(const std::uint8_t *data, std::size_t size) {
  using connections::MultistatusRefusal;
  const std::string xml(as_text(data, size));
  const auto read = connections::read_multistatus(xml);
  const auto root = after_prolog(xml);
  const bool declares_type = root != std::string::npos && std::string_view(xml).substr(root).starts_with("<!DOCTYPE");
  if (!read) {
    if (const auto why = read.error(); why != MultistatusRefusal::NotMultistatus &&
                                       why != MultistatusRefusal::DocumentType && why != MultistatusRefusal::TooLarge) {
      broken("a refusal without a reason");
    }
    return;
  }
  if (declares_type) broken("a document with a document type was read");
  check_answer(*read);
  // The same answer with a document type before its root, entities and all,
  // is refused for the type, whatever follows. (An answer in UTF-16 has no
  // root to find byte by byte.)
  if (root == std::string::npos) return;
  std::string typed = xml;
  typed.insert(root, R"(<!DOCTYPE d:multistatus [<!ENTITY a "lol"><!ENTITY b "&a;&a;&a;&a;">]>)");
  if (auto again = connections::read_multistatus(typed); again || again.error() != MultistatusRefusal::DocumentType) {
    broken("an accepted answer given a document type wasn't refused for it");
  }
}

} // namespace plumdial::fuzz
