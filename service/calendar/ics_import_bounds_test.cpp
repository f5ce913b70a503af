// The bounds an iCalendar import keeps, one row per bound: an event just at
// the bound comes in whole, one just over it is trimmed or skipped with a
// sentence that names it, and no number in the file overflows on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "calendar/bounds.hpp"
#include "calendar/ics_import.hpp"
#include "calendar/zones.hpp"
#include "common/text.hpp"
#include "connections/sync.hpp"

namespace plumdial::calendar {
namespace {

// One event named "Probe" (or the given summary) with the given extra
// content lines.
std::string calendar_with(const std::string &lines, const std::string &summary = "Probe",
                          const std::string &start = "DTSTART;TZID=Europe/Berlin:20261014T090000\r\n"
                                                     "DTEND;TZID=Europe/Berlin:20261014T100000\r\n") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Plumdial//Test//EN\r\nBEGIN:VEVENT\r\nUID:probe@example.com\r\n"
         "SUMMARY:" +
         summary + "\r\n" + start + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// `n` counts pieces, not bytes: 121 peaches are 484 bytes but 121 characters.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// iCalendar folds lines at 75 octets; libical unfolds them.
std::string folded(const std::string &line) {
  std::string out;
  // The first line has 70 octets and the following ones 71 with their leading space, all under the
  // limit. The cut goes by bytes, so it suits the ASCII lines passed to it here.
  for (std::size_t at = 0; at < line.size(); at += 70) out += (at ? "\r\n " : "") + line.substr(at, 70);
  return out + "\r\n";
}

// `n` components, each inside the one before.
std::string nested(std::size_t n) { return repeat("BEGIN:X-LEVEL\r\n", n) + repeat("END:X-LEVEL\r\n", n); }

// Numbering starts at 0, so with 203 guests and a bound of 200 the last one kept is guest199.
std::string guests(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "ATTENDEE:mailto:guest" + std::to_string(i) + "@example.com\r\n";
  return out;
}

// `n` dates, split between EXDATE and RDATE lines, on days after the start.
std::string dates(std::size_t n) {
  // The rule makes the event a series, which the extra and excluded dates then belong to.
  std::string out = "RRULE:FREQ=DAILY\r\n";
  const auto first = Days{date::year{2026} / 10 / 15};
  for (std::size_t i = 0; i < n; ++i) {
    const auto day = date::format("%Y%m%d", first + date::days{static_cast<int>(i)});
    // Alternating the two kinds shows that the bound applies to their sum: 1,001 dates are 501
    // RDATEs and 500 EXDATEs, and neither kind alone passes 1,000.
    out += (i % 2 ? "EXDATE;TZID=Europe/Berlin:" : "RDATE;TZID=Europe/Berlin:") + day + "T180000\r\n";
  }
  return out;
}

// `trigger` is a duration relative to the start, negative for before it, as in "-PT40320M" for 28
// days.
std::string alarm(const std::string &trigger) {
  return "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Probe\r\nTRIGGER:" + trigger + "\r\nEND:VALARM\r\n";
}

// Gives no DTEND, so the importer has to work out the end from DURATION.
std::string timed_from(const std::string &start, const std::string &duration) {
  return "DTSTART:" + start + "\r\nDURATION:" + duration + "\r\n";
}

// One row of the table: a complete calendar text and what must become of it.
struct BoundCase {
  std::string name;
  std::string file;
  // Exactly one sentence is expected when not empty: a note when the event
  // still comes in, else a line in `skipped`.
  bool imported;
  // For an event that isn't imported this is the full line in `skipped`; an empty sentence on an
  // imported one means that no notes at all are allowed.
  std::string sentence;
  // Runs only for imported events. The default accepts any record, for rows where coming in
  // without a note is the whole test.
  std::function<void(const EventRecord &)> check = [](const EventRecord &) {};
};

// Holds no state of its own; it only gives the rows below a suite to run in.
class IcsImportBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(IcsImportBounds, AtTheBoundInOverItTrimmedOrSkippedWithASentence) {
  const auto &row = GetParam();
  auto read = read_ics(row.file);
  // Asserted first, since a text rejected as a whole would also have no events and one skipped
  // line, and the later failures would mislead.
  ASSERT_TRUE(read.calendar);
  if (!row.imported) {
    EXPECT_TRUE(read.events.empty());
    // Compares the whole list, so a second sentence fails the row just as a wrong one does.
    EXPECT_EQ(read.skipped, std::vector<std::string>{row.sentence});
    return;
  }
  // Must stop the test on failure, because front() below needs an event. The message shows why the
  // importer skipped it.
  ASSERT_EQ(read.events.size(), 1u) << (read.skipped.empty() ? "" : read.skipped.front());
  EXPECT_EQ(read.skipped, std::vector<std::string>{});
  EXPECT_EQ(read.notes, row.sentence.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.sentence});
  row.check(read.events.front());
}

using text::utf8_length;

// A four-byte character: trimming counts characters and never cuts one.
const std::string kPeach = "🍑";

INSTANTIATE_TEST_SUITE_P(
    EachBound, IcsImportBounds,
    ::testing::Values(
        BoundCase{"title_at_bound", calendar_with("", repeat(kPeach, 120)), true, "",
                  [](const EventRecord &e) { EXPECT_EQ(e.title, repeat(kPeach, 120)); }},
        BoundCase{"title_over", calendar_with("", repeat(kPeach, 121)), true,
                  "Imported “" + repeat(kPeach, 60) + "…” with its title cut to 120 characters.",
                  [](const EventRecord &e) { EXPECT_EQ(e.title, repeat(kPeach, 120)); }},
        BoundCase{"location_at_bound", calendar_with(folded("LOCATION:" + repeat("a", 1024))), true, "",
                  [](const EventRecord &e) { EXPECT_EQ(utf8_length(e.location), 1024u); }},
        BoundCase{"location_over", calendar_with(folded("LOCATION:" + repeat("a", 5000))), true,
                  "Imported “Probe” with its location cut to 1,024 characters.",
                  [](const EventRecord &e) { EXPECT_EQ(e.location, repeat("a", 1024)); }},
        BoundCase{"notes_at_bound", calendar_with(folded("DESCRIPTION:" + repeat("n", 8192))), true, "",
                  [](const EventRecord &e) { EXPECT_EQ(utf8_length(e.description), 8192u); }},
        BoundCase{"notes_over", calendar_with(folded("DESCRIPTION:" + repeat("n", 8193))), true,
                  "Imported “Probe” with its notes cut to 8,192 characters.",
                  [](const EventRecord &e) { EXPECT_EQ(utf8_length(e.description), 8192u); }},
        BoundCase{"guests_at_bound", calendar_with(guests(200)), true, "",
                  [](const EventRecord &e) { EXPECT_EQ(e.attendees.size(), 200u); }},
        BoundCase{"guests_over", calendar_with(guests(203)), true,
                  "Imported “Probe” without 3 guests: an event can have up to 200 guests, each with a valid e-mail "
                  "address.",
                  [](const EventRecord &e) {
                    ASSERT_EQ(e.attendees.size(), 200u);
                    EXPECT_EQ(e.attendees.back().email, "guest199@example.com");
                  }},
        BoundCase{"dates_at_bound", calendar_with(dates(1000)), true, "",
                  [](const EventRecord &e) { EXPECT_EQ(e.exdates.size() + e.rdates.size(), 1000u); }},
        BoundCase{"dates_over", calendar_with(dates(1001)), false,
                  "Skipped “Probe”: it has more than 1,000 extra and excluded dates."},
        BoundCase{
            "reminder_at_bound", calendar_with(alarm("-PT40320M")), true, "",
            [](const EventRecord &e) { EXPECT_EQ(e.reminder_minutes, std::optional<std::optional<int>>(40320)); }},
        BoundCase{"reminder_over", calendar_with(alarm("-PT40321M")), true,
                  "Imported “Probe” without its reminder: a reminder can be at most 4 weeks before the start.",
                  [](const EventRecord &e) { EXPECT_FALSE(e.reminder_minutes.has_value()); }},
        // 99,999,999 weeks in seconds overflow a 32-bit sum many times over,
        // which once wrapped to a plausible reminder.
        BoundCase{"reminder_overflowing", calendar_with(alarm("-P99999999W")), true,
                  "Imported “Probe” without its reminder: a reminder can be at most 4 weeks before the start.",
                  [](const EventRecord &e) { EXPECT_FALSE(e.reminder_minutes.has_value()); }},
        BoundCase{"length_at_bound", calendar_with("", "Probe", timed_from("20261014T090000Z", "P3660D")), true, "",
                  [](const EventRecord &e) { EXPECT_EQ(e.end, "2036-10-21T09:00:00"); }},
        BoundCase{"length_over", calendar_with("", "Probe", timed_from("20261014T090000Z", "P3660DT1S")), false,
                  "Skipped “Probe”: it lasts longer than 10 years."},
        BoundCase{"length_overflowing", calendar_with("", "Probe", timed_from("20261014T090000Z", "P99999999W")), false,
                  "Skipped “Probe”: it lasts longer than 10 years."},
        BoundCase{"first_year", calendar_with("", "Probe", "DTSTART;VALUE=DATE:19000101\r\n"), true, "",
                  [](const EventRecord &e) { EXPECT_EQ(e.start, "1900-01-01"); }},
        BoundCase{"before_first_year", calendar_with("", "Probe", "DTSTART;VALUE=DATE:18991231\r\n"), false,
                  "Skipped “Probe”: its dates lie outside the years 1900 to 2200."},
        BoundCase{"last_year", calendar_with("", "Probe", "DTSTART;VALUE=DATE:22001230\r\n"), true, "",
                  [](const EventRecord &e) { EXPECT_EQ(e.end, "2200-12-31"); }},
        BoundCase{"ending_after_last_year", calendar_with("", "Probe", "DTSTART;VALUE=DATE:22001231\r\n"), false,
                  "Skipped “Probe”: its dates lie outside the years 1900 to 2200."},
        BoundCase{"uid_at_bound",
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n" + folded("UID:" + repeat("u", 1024)) +
                      "SUMMARY:Probe\r\nDTSTART:20261014T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                  true, ""},
        BoundCase{"uid_over",
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n" + folded("UID:" + repeat("u", 1025)) +
                      "SUMMARY:Probe\r\nDTSTART:20261014T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                  false, "Skipped “Probe”: its identifier (UID) is longer than 1,024 characters."},
        // Bounds checked before libical parses anything. The calendar and the
        // event are two levels; the file is refused as a whole, since libical
        // frees a deep tree recursively.
        BoundCase{"nesting_at_bound", calendar_with(nested(8)), true, ""},
        BoundCase{"nesting_over", calendar_with(nested(9)), false,
                  "Plumdial didn’t read this file: its parts are nested more than 10 levels deep, which no calendar "
                  "program writes."},
        // UID, SUMMARY, DTSTART and DTEND are four of them.
        BoundCase{"properties_at_bound", calendar_with(repeat("X-FILLER:x\r\n", 4996)), true, ""},
        BoundCase{"properties_over", calendar_with(repeat("X-FILLER:x\r\n", 4997)), false,
                  "Skipped “Probe”: it has more than 5,000 properties, far more than any calendar program writes."},
        BoundCase{"properties_over_in_an_alarm",
                  calendar_with("BEGIN:VALARM\r\n" + repeat("X-FILLER:x\r\n", 5001) + "END:VALARM\r\n"), false,
                  "Skipped “Probe”: it has more than 5,000 properties, far more than any calendar program writes."},
        BoundCase{"attachment_line_at_bound", calendar_with(folded("ATTACH:" + repeat("A", 65536 - 7))), true, ""},
        BoundCase{"attachment_line_over", calendar_with(folded("ATTACH:" + repeat("A", 65536 - 6))), true,
                  "Imported “Probe” without one part over 64 KB, such as a file attached inside the calendar file."},
        // Cut to the line bound first, then trimmed as any long notes.
        BoundCase{"notes_far_over_the_line_bound", calendar_with(folded("DESCRIPTION:" + repeat("n", 300000))), true,
                  "Imported “Probe” with its notes cut to 8,192 characters.",
                  [](const EventRecord &e) { EXPECT_EQ(e.description, repeat("n", 8192)); }},
        BoundCase{"windows_1252_text", calendar_with("LOCATION:Caf\xe9 \x80 5\r\n", "Caf\xe9 \x93Mittag\x94"), true,
                  "Some text in this file wasn’t in UTF-8, so Plumdial read it as Windows-1252 (Western European). "
                  "Check accented letters and symbols in the imported events.",
                  [](const EventRecord &e) {
                    EXPECT_EQ(e.title, "Café “Mittag”");
                    EXPECT_EQ(e.location, "Café € 5");
                  }}),
    [](const auto &info) { return info.param.name; });

TEST(IcsImport, TextThatIsNoCalendarSaysSo) {
  // The last text is well-formed iCalendar syntax, but its event stands outside any VCALENDAR, so
  // it must be refused like the other two.
  for (const std::string text : {"", "not a calendar", "BEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\n"}) {
    auto read = read_ics(text);
    EXPECT_FALSE(read.calendar) << text;
    EXPECT_TRUE(read.events.empty()) << text;
  }
}

// The most events a user may keep, in one file, each read on its own: every
// one comes in, with the zone its calendar defines after them all, and an
// override finds its series across the file.
TEST(IcsImport, AHundredThousandEventsAllComeIn) {
  std::string file = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  file += "BEGIN:VEVENT\r\nUID:moved@example.com\r\nRECURRENCE-ID;TZID=Office:20261015T090000\r\n"
          "SUMMARY:Moved\r\nDTSTART;TZID=Office:20261015T110000\r\nEND:VEVENT\r\n";
  for (std::size_t i = 1; i < bounds::kMaxEventsPerUser; ++i) {
    file += "BEGIN:VEVENT\r\nUID:" + std::to_string(i) + "@example.com\r\nSUMMARY:Event " + std::to_string(i) +
            "\r\nDTSTART;TZID=Office:20261014T090000\r\n" + (i == 1 ? "RRULE:FREQ=DAILY;COUNT=3\r\n" : "") +
            "END:VEVENT\r\n";
  }
  file.replace(file.find("UID:1@example.com"), 17, "UID:moved@example.com");
  file += "BEGIN:VTIMEZONE\r\nTZID:Office\r\nX-LIC-LOCATION:Europe/Berlin\r\nEND:VTIMEZONE\r\nEND:VCALENDAR\r\n";
  auto read = read_ics(file);
  EXPECT_EQ(read.skipped, std::vector<std::string>{});
  ASSERT_EQ(read.events.size(), bounds::kMaxEventsPerUser);
  EXPECT_EQ(read.events.front().title, "Event 1");
  EXPECT_EQ(read.events.front().zone, "Europe/Berlin");
  EXPECT_EQ(read.events.back().title, "Moved");
  EXPECT_EQ(read.events.back().recurrence_id, "2026-10-15T09:00:00");
}

// One CalDAV resource nested as deep as the file that once ended the
// service: read_ics refuses it with its sentence before libical parses it,
// so the sync keeps what it mirrored and marks the resource unreadable, and
// a Windows-1252 resource is mirrored with its text read right.
TEST(IcsImport, ADeepCalDavResourceIsRefusedAndAWindows1252OneRead) {
  const std::string deep = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + repeat("BEGIN:VEVENT\r\n", 300000) +
                           repeat("END:VEVENT\r\n", 300000) + "END:VCALENDAR\r\n";
  auto read = read_ics(deep);
  EXPECT_TRUE(read.calendar);
  EXPECT_TRUE(read.events.empty());
  EXPECT_EQ(read.skipped, std::vector<std::string>{"Plumdial didn’t read this file: its parts are nested more than 10 "
                                                   "levels deep, which no calendar program writes."});
  EXPECT_FALSE(connections::resource_rows({"https://dav.example.com/cal/deep.ics", "\"1\"", deep}, "cal"));

  auto rows = connections::resource_rows(
      {"https://dav.example.com/cal/w.ics", "\"1\"", calendar_with("LOCATION:Z\xFCrich\r\n")}, "cal");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->second.size(), 1u);
  EXPECT_EQ(rows->second[0].location, "Zürich");
}

} // namespace
} // namespace plumdial::calendar
