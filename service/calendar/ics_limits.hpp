// The first pass over an iCalendar file, before libical sees any of it: joins
// folded lines, reads text that isn't UTF-8 as Windows-1252, and holds the
// file to the bounds of bounds.hpp (nesting depth, line length, properties per
// component). It keeps only the parts libical is asked to read afterwards:
// each event and time zone directly inside a calendar, one property a line,
// so that a file is never parsed whole and no part over a bound is parsed at
// all.
//
// The pass is linear in the file's size: every byte is looked at a bounded
// number of times, and a line is collected only up to its bound, however long
// it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plumdial::calendar::ics_limits {

enum class Refusal {
  none,
  too_deep, // components nested more than kMaxComponentDepth deep
};

// The components the reader takes; the others (tasks, journal entries, …)
// are followed for their structure and dropped.
enum class Kind : std::uint8_t { event, zone };

// A component directly inside a calendar: text[begin, end) holds its lines
// from BEGIN to END, each ending in '\n'. Small, as a file may hold a million.
struct Part {
  std::size_t begin = 0;
  std::size_t end = 0;
  // Lines over kMaxLineBytes left out of it (those other than the texts the
  // reader keeps, which are cut instead); at most its properties' bound.
  std::uint32_t lines_left_out = 0;
  Kind kind = Kind::event;
  // Over kMaxPropertiesPerComponent, in itself or a component inside it: none
  // of its lines are kept, it is not to be read, and `names` says what it was.
  bool too_many_properties = false;
};

// A part's own SUMMARY and UID, unescaped and cut, to name it in a sentence.
struct Name {
  std::string summary;
  std::string uid;
};

struct Prepared {
  std::string text;
  std::vector<Part> parts;
  std::vector<Name> names; // of the parts over the property bound, in order
  bool calendar = false;   // a VCALENDAR, whole
  Refusal refusal = Refusal::none;
  bool recoded = false; // some lines weren't UTF-8 and were read as Windows-1252
};

Prepared prepare(std::string_view file);

// The length of the longest prefix of `text` that is valid UTF-8 (no
// overlong forms, surrogates or code points past U+10FFFF).
std::size_t valid_utf8_prefix(std::string_view text);

} // namespace plumdial::calendar::ics_limits
