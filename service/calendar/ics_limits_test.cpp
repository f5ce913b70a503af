// The pass before libical, one row per rule: what reaches libical (the parts'
// lines) for nesting, line length and property count exactly at their bounds
// and one over, folded lines, line endings and text that isn't UTF-8.
#include <gtest/gtest.h>

#include <functional>

#include "calendar/bounds.hpp"
#include "calendar/ics_limits.hpp"

namespace plumdial::calendar::ics_limits {
namespace {

namespace bounds = calendar::bounds;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Folded at `width` octets with `eol` and a space, as RFC 5545 writers do.
std::string folded(const std::string &line, std::string_view eol = "\r\n", std::size_t width = 74) {
  std::string out;
  for (std::size_t at = 0; at < line.size(); at += width) {
    if (at) out += std::string(eol) + " ";
    out += line.substr(at, width);
  }
  return out + std::string(eol);
}

std::string calendar(const std::string &inside) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + inside + "END:VCALENDAR\r\n";
}
std::string event(const std::string &lines) { return "BEGIN:VEVENT\r\nUID:a\r\n" + lines + "END:VEVENT\r\n"; }
// What the pass keeps of event(lines): LF endings, one property a line.
std::string kept_event(const std::string &lines) { return "BEGIN:VEVENT\nUID:a\n" + lines + "END:VEVENT\n"; }

std::string part_text(const Prepared &p, std::size_t i = 0) {
  return p.text.substr(p.parts.at(i).begin, p.parts.at(i).end - p.parts.at(i).begin);
}

struct Row {
  std::string name;
  std::string file;
  std::function<void(const Prepared &)> check;
};

class Prepare : public ::testing::TestWithParam<Row> {};

TEST_P(Prepare, KeepsWhatLibicalMayReadAndOnlyThat) {
  const auto prepared = prepare(GetParam().file);
  GetParam().check(prepared);
  // Whatever the file, every kept line is UTF-8 within the line bound.
  EXPECT_EQ(valid_utf8_prefix(prepared.text), prepared.text.size());
  std::size_t line = 0;
  for (char c : prepared.text) {
    line = c == '\n' ? 0 : line + 1;
    ASSERT_LE(line, bounds::kMaxLineBytes);
  }
}

const auto one_part = [](std::string expected, bool recoded = false) {
  return [expected, recoded](const Prepared &p) {
    EXPECT_EQ(p.refusal, Refusal::none);
    EXPECT_TRUE(p.calendar);
    ASSERT_EQ(p.parts.size(), 1u);
    EXPECT_EQ(part_text(p), expected);
    EXPECT_FALSE(p.parts[0].too_many_properties);
    EXPECT_EQ(p.parts[0].lines_left_out, 0u);
    EXPECT_EQ(p.recoded, recoded);
  };
};

// `n` components each inside the one before, inside an event: the calendar
// and the event are two levels.
std::string nested(std::size_t n) { return repeat("BEGIN:X-L\r\n", n) + repeat("END:X-L\r\n", n); }

const std::string kLongest = "X-DATA:" + repeat("d", bounds::kMaxLineBytes - 7);

INSTANTIATE_TEST_SUITE_P(EachRule, Prepare,
                         ::testing::
                             Values(
                                 Row{"nesting_at_bound", calendar(event(nested(8))),
                                     one_part(kept_event(repeat("BEGIN:X-L\n", 8) + repeat("END:X-L\n", 8)))},
                                 Row{"nesting_over", calendar(event(nested(9))),
                                     [](const Prepared &p) {
                                       EXPECT_EQ(p.refusal, Refusal::too_deep);
                                       EXPECT_TRUE(p.parts.empty());
                                       EXPECT_TRUE(p.text.empty());
                                     }},
                                 // libical ends the innermost component whatever END names, so END
                                 // lines naming something else can't hide depth.
                                 Row{"nesting_with_mismatched_ends",
                                     calendar(event(repeat("BEGIN:X-L\r\nEND:VCALENDAR\r\nBEGIN:X-L\r\n", 9))),
                                     [](const Prepared &p) { EXPECT_EQ(p.refusal, Refusal::too_deep); }},
                                 Row{"begin_in_any_case_with_parameters",
                                     calendar(event(repeat("begin ;x=y:X-L\r\n", 9))),
                                     [](const Prepared &p) { EXPECT_EQ(p.refusal, Refusal::too_deep); }},
                                 // Lines past the nesting outside any event (before the calendar) count too.
                                 Row{"nesting_outside_calendars", nested(11),
                                     [](const Prepared &p) { EXPECT_EQ(p.refusal, Refusal::too_deep); }},
                                 Row{"line_at_bound", calendar(event(folded(kLongest))),
                                     one_part(kept_event(kLongest + "\n"))},
                                 Row{"line_over_left_out", calendar(event(folded(kLongest + "d") + "SUMMARY:kept\r\n")),
                                     [](const Prepared &p) {
                                       ASSERT_EQ(p.parts.size(), 1u);
                                       EXPECT_EQ(part_text(p), kept_event("SUMMARY:kept\n"));
                                       EXPECT_EQ(p.parts[0].lines_left_out, 1u);
                                     }},
                                 // Texts the reader keeps are cut, never between the bytes of a
                                 // character, nor after an escaping backslash.
                                 Row{"kept_text_over_cut_at_a_character",
                                     calendar(event(folded("DESCRIPTION:" +
                                                           repeat("\xF0\x9F\x8D\x91", bounds::kMaxLineBytes / 4)))),
                                     [](const Prepared &p) {
                                       ASSERT_EQ(p.parts.size(), 1u);
                                       const std::string description =
                                           "DESCRIPTION:" +
                                           repeat("\xF0\x9F\x8D\x91", (bounds::kMaxLineBytes - 12) / 4);
                                       EXPECT_EQ(part_text(p), kept_event(description + "\n"));
                                       EXPECT_EQ(p.parts[0].lines_left_out, 0u);
                                       EXPECT_FALSE(p.recoded);
                                     }},
                                 Row{"kept_text_over_cut_before_a_lone_backslash",
                                     calendar(event(folded("SUMMARY:" + repeat("a", bounds::kMaxLineBytes - 9) +
                                                           "\\nmore"))),
                                     one_part(kept_event("SUMMARY:" + repeat("a", bounds::kMaxLineBytes - 9) + "\n"))},
                                 Row{"properties_at_bound",
                                     calendar(event(repeat("X-P:1\r\n", bounds::kMaxPropertiesPerComponent - 1))),
                                     one_part(kept_event(repeat("X-P:1\n", bounds::kMaxPropertiesPerComponent - 1)))},
                                 Row{"properties_over",
                                     calendar(event(repeat("X-P:1\r\n", bounds::kMaxPropertiesPerComponent) +
                                                    "SUMMARY:Late\\, named\r\n") +
                                              event("SUMMARY:next\r\n")),
                                     [](const Prepared &p) {
                                       ASSERT_EQ(p.parts.size(), 2u);
                                       EXPECT_TRUE(p.parts[0].too_many_properties);
                                       ASSERT_EQ(p.names.size(), 1u);
                                       EXPECT_EQ(p.names[0].uid, "a");
                                       // Named by its title even past the bound, to say which event it was.
                                       EXPECT_EQ(p.names[0].summary, "Late, named");
                                       EXPECT_EQ(part_text(p, 0), "");
                                       // The next event is read as ever.
                                       EXPECT_EQ(part_text(p, 1), kept_event("SUMMARY:next\n"));
                                     }},
                                 // Lines that libical can't read still become a property (its error).
                                 Row{"unreadable_lines_count_as_properties",
                                     calendar(event(repeat("no separator\r\n", bounds::kMaxPropertiesPerComponent))),
                                     [](const Prepared &p) {
                                       ASSERT_EQ(p.parts.size(), 1u);
                                       EXPECT_TRUE(p.parts[0].too_many_properties);
                                     }},
                                 // The calendar's own lines are never parsed and not bounded by count.
                                 Row{"calendar_properties_unbounded",
                                     calendar(repeat("X-PAD:p\r\n", 2 * bounds::kMaxPropertiesPerComponent) +
                                              event("")),
                                     one_part(kept_event(""))},
                                 Row{"folded_with_space_and_tab", calendar(event("SUMMARY:Hel\r\n lo\r\n\tthere\r\n")),
                                     one_part(kept_event("SUMMARY:Hellothere\n"))},
                                 Row{"lf_endings",
                                     "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nSUMMARY:x\n y\nEND:VEVENT\nEND:VCALENDAR\n",
                                     one_part(kept_event("SUMMARY:xy\n"))},
                                 Row{"mixed_endings_no_final_newline",
                                     "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\nUID:a\r\nEND:VEVENT\r\nEND:VCALENDAR",
                                     one_part(kept_event(""))},
                                 // A fold inside a character joins it again.
                                 Row{"fold_inside_a_character", calendar(event("SUMMARY:Caf\xC3\r\n \xA9\r\n")),
                                     one_part(kept_event("SUMMARY:Caf\xC3\xA9\n"))},
                                 Row{"windows_1252_line",
                                     calendar(event("SUMMARY:Caf\xE9 \x80\x93\x81\r\nLOCATION:Gr\xC3\xBC\xC3\x9F"
                                                    "e\r\n")),
                                     one_part(kept_event("SUMMARY:Caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x9C\xC2\x81\n"
                                                         "LOCATION:Gr\xC3\xBC\xC3\x9F"
                                                         "e\n"),
                                              true)},
                                 // A calendar's own name in Windows-1252 changes no event: no note.
                                 Row{"windows_1252_outside_events", calendar("X-WR-CALNAME:Caf\xE9\r\n" + event("")),
                                     one_part(kept_event(""))},
                                 Row{"nul_bytes_dropped", calendar(event(std::string("SUMMARY:a\0b\r\n", 13))),
                                     one_part(kept_event("SUMMARY:ab\n"))},
                                 // A file cut off: nothing of the calendar it ends inside of, even its
                                 // whole events, so that a truncated resource isn't read as empty.
                                 Row{"cut_off_inside_an_event", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\n",
                                     [](const Prepared &p) {
                                       EXPECT_FALSE(p.calendar);
                                       EXPECT_TRUE(p.parts.empty());
                                       EXPECT_TRUE(p.text.empty());
                                     }},
                                 Row{"cut_off_after_an_event",
                                     calendar(event("")).substr(0, calendar(event("")).size() - 15),
                                     [](const Prepared &p) {
                                       EXPECT_FALSE(p.calendar);
                                       EXPECT_TRUE(p.parts.empty());
                                       EXPECT_TRUE(p.text.empty());
                                     }},
                                 Row{"cut_off_in_a_second_calendar",
                                     calendar(event("")) + "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:b\r\nEND:VEVENT\r\n",
                                     one_part(kept_event(""))},
                                 // Only events and zones are kept; the structure of the rest is still
                                 // followed, so an event inside a task is no part of its own.
                                 Row{"only_events_and_zones_kept",
                                     calendar("BEGIN:VTODO\r\nUID:t\r\nBEGIN:VEVENT\r\nUID:inner\r\nEND:VEVENT\r\nEND:"
                                              "VTODO\r\n" +
                                              event("") +
                                              "BEGIN:VTIMEZONE\r\nTZID:Z\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT,X-"
                                              "MORE\r\nEND:VEVENT\r\n"),
                                     [](const Prepared &p) {
                                       ASSERT_EQ(p.parts.size(), 3u);
                                       EXPECT_EQ(part_text(p, 0), kept_event(""));
                                       EXPECT_EQ(p.parts[1].kind, Kind::zone);
                                       EXPECT_EQ(part_text(p, 1), "BEGIN:VTIMEZONE\nTZID:Z\nEND:VTIMEZONE\n");
                                       EXPECT_EQ(p.parts[2].kind, Kind::event);
                                     }},
                                 Row{"events_outside_a_calendar_are_no_parts", event("SUMMARY:x\r\n"),
                                     [](const Prepared &p) {
                                       EXPECT_FALSE(p.calendar);
                                       EXPECT_TRUE(p.parts.empty());
                                     }}),
                         [](const auto &info) { return info.param.name; });

// A 20 MB line (one folded property) is read in one pass and kept to its
// bound; collecting it whole, or joining folds by copying, would not end
// within the test's time.
TEST(PrepareHuge, ALineOfTwentyMegabytesIsReadOnceAndLeftOut) {
  const auto file = calendar(event(folded("ATTACH:" + repeat("A", 20 * 1024 * 1024))));
  const auto prepared = prepare(file);
  ASSERT_EQ(prepared.parts.size(), 1u);
  EXPECT_EQ(prepared.parts[0].lines_left_out, 1u);
  EXPECT_EQ(part_text(prepared), kept_event(""));
}

TEST(PrepareHuge, ThreeHundredThousandLevelsAreRefusedWithNothingKept) {
  const auto prepared = prepare(calendar(repeat("BEGIN:VEVENT\r\n", 300000)));
  EXPECT_EQ(prepared.refusal, Refusal::too_deep);
  EXPECT_TRUE(prepared.text.empty());
}

TEST(ValidUtf8Prefix, StopsAtTheFirstByteThatIsNoCharacter) {
  EXPECT_EQ(valid_utf8_prefix("plain"), 5u);
  EXPECT_EQ(valid_utf8_prefix("caf\xC3\xA9"), 5u);
  EXPECT_EQ(valid_utf8_prefix("caf\xE9"), 3u);
  EXPECT_EQ(valid_utf8_prefix("\xC0\xAF"), 0u);         // overlong '/'
  EXPECT_EQ(valid_utf8_prefix("a\xED\xA0\x80"), 1u);    // a surrogate
  EXPECT_EQ(valid_utf8_prefix("\xF4\x90\x80\x80"), 0u); // past U+10FFFF
  EXPECT_EQ(valid_utf8_prefix("\xF0\x9F\x8D"), 0u);     // cut short
}

} // namespace
} // namespace plumdial::calendar::ics_limits
