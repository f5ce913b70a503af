#include "calendar/ics_limits.hpp"

#include <algorithm>
#include <optional>

#include "calendar/bounds.hpp"
#include "common/text.hpp"

namespace plumdial::calendar::ics_limits {

namespace {

namespace bounds = calendar::bounds;

// A line is collected up to this many bytes: its bound, and room to finish
// a UTF-8 sequence cut at the bound.
constexpr std::size_t kCollectBytes = bounds::kMaxLineBytes + 4;
// How much of a SUMMARY or UID is kept to name a part in a sentence.
constexpr std::size_t kNameBytes = 256;

// Whether text[at…] is the start of a sequence that only lacks its last
// bytes: what remains where a collected line was cut.
bool cut_sequence(std::string_view text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (wanted == 0 || lead > 0xF4 || text.size() - at >= wanted) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at) + 1, text.end(),
                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
}

// Windows-1252 where it differs from Latin-1 (0x80 to 0x9F); 0 where it
// defines nothing, which then reads as Latin-1.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

void append_utf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void windows_1252_to_utf8(std::string_view text, std::string &out) {
  out.clear();
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const char32_t mapped = c >= 0x80 && c < 0xA0 ? kWindows1252[c - 0x80] : 0;
    append_utf8(out, mapped ? mapped : c);
  }
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
         });
}

// The property name as libical reads it: everything before the first ';' or
// ':', without the spaces that end it. BEGIN and END carry no quotes, so
// libical's quote-aware search finds the same separator for them.
std::string_view name_of(std::string_view line) {
  const auto at = line.find_first_of(";:");
  if (at == std::string_view::npos) return {};
  auto name = line.substr(0, at);
  while (!name.empty() && space(name.back())) name.remove_suffix(1);
  return name;
}

// What follows the first ':' outside a quoted parameter value.
std::string_view value_of(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return line.substr(i + 1);
  }
  return {};
}

std::string upper_trimmed(std::string_view text) {
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string out(text.substr(0, 64));
  for (auto &c : out) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return out;
}

// Cuts at most `bytes` off the end at a character boundary, and leaves no
// lone backslash that would escape the line's end.
void cut(std::string &line, std::size_t bytes) {
  if (line.size() <= bytes) return;
  while (bytes > 0 && (static_cast<unsigned char>(line[bytes]) & 0xC0) == 0x80) --bytes;
  line.resize(bytes);
  std::size_t backslashes = 0;
  while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
  if (backslashes % 2) line.pop_back();
}

// A text value as a sentence shows it: the common escapes undone.
std::string unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size() && out.size() < kNameBytes; ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      out += next == 'n' || next == 'N' ? ' ' : next;
    } else {
      out += value[i];
    }
  }
  cut(out, kNameBytes);
  return out;
}

// The texts the reader keeps: cut to the bound rather than left out, so the
// event still comes in, trimmed with a note.
bool kept_text(std::string_view name) {
  return same_letters(name, "SUMMARY") || same_letters(name, "DESCRIPTION") || same_letters(name, "LOCATION");
}

struct Level {
  bool vcalendar = false; // a VCALENDAR, wherever it is
  bool calendar = false;  // one whose parts are read
  std::size_t properties = 0;
};

} // namespace

std::size_t valid_utf8_prefix(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of ASCII first: most of any calendar.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = plumdial::text::valid_utf8_sequence(text.substr(at));
    if (length == 0) return at;
    at += length;
  }
  return at;
}

Prepared prepare(std::string_view file) {
  Prepared out;
  // One copy of the file at most; a part's lines are never longer than the
  // file's, except where Windows-1252 letters take more bytes in UTF-8.
  out.text.reserve(file.size() + 1);
  std::vector<Level> levels;
  levels.reserve(bounds::kMaxComponentDepth);
  std::optional<Part> part;
  std::size_t part_depth = 0;
  bool part_ignored = false;
  Name part_name;
  std::string line;
  std::string recoded;
  // libical hands over a component only once the outermost one around it
  // ends: what a file cut off in the middle holds is kept back until then,
  // so that a truncated resource doesn't read as one without events.
  std::size_t kept_parts = 0;
  std::size_t kept_bytes = 0;
  bool calendar_inside = false;
  auto refuse = [&](Refusal why) {
    out.refusal = why;
    out.text.clear();
    out.text.shrink_to_fit();
    out.parts.clear();
    out.names.clear();
  };

  std::size_t at = 0;
  while (at < file.size()) {
    // One logical line: a physical line and the lines after it that start
    // with a space or tab, each without that first character.
    line.clear();
    std::size_t length = 0;
    bool first = true;
    while (at < file.size() && (first || file[at] == ' ' || file[at] == '\t')) {
      if (!first) ++at;
      first = false;
      const auto newline = file.find('\n', at);
      auto piece = file.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
      at = newline == std::string_view::npos ? file.size() : newline + 1;
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      length += piece.size();
      if (line.size() < kCollectBytes) line.append(piece.substr(0, kCollectBytes - line.size()));
    }
    const bool collected_all = length == line.size();

    bool line_recoded = false;
    const std::size_t valid = valid_utf8_prefix(line);
    if (valid < line.size()) {
      if (!collected_all && cut_sequence(line, valid)) {
        line.resize(valid);
      } else {
        windows_1252_to_utf8(line, recoded);
        line.swap(recoded);
        line_recoded = true;
      }
    }
    // libical reads C strings: a NUL would end the part early.
    std::erase(line, '\0');
    const auto lead = std::find_if_not(line.begin(), line.end(), space);
    line.erase(line.begin(), lead);
    if (line.empty()) continue; // libical skips blank lines too
    const bool over = !collected_all || line.size() > bounds::kMaxLineBytes;
    // Only what is read says it was recoded: a calendar's own name in
    // Windows-1252 changes no event.
    auto keep = [&] {
      if (over) cut(line, bounds::kMaxLineBytes);
      out.text += line;
      out.text += '\n';
      out.recoded = out.recoded || line_recoded;
    };

    const auto name = name_of(line);
    if (same_letters(name, "BEGIN")) {
      if (levels.size() == bounds::kMaxComponentDepth) {
        refuse(Refusal::too_deep);
        return out;
      }
      // libical takes the name up to a comma as the component's.
      std::string kind = upper_trimmed(text::split(value_of(line), ',').front());
      Level level{.vcalendar = kind == "VCALENDAR"};
      // As libical hands them over: the outermost calendar, or calendars
      // inside an outer component of another kind.
      level.calendar = level.vcalendar && (levels.empty() || (levels.size() == 1 && !levels.front().vcalendar));
      calendar_inside = calendar_inside || level.calendar;
      if (!part && !levels.empty() && levels.back().calendar) {
        part.emplace();
        part->begin = out.text.size();
        part->kind = kind == "VTIMEZONE" ? Kind::zone : Kind::event;
        part_depth = levels.size() + 1;
        // The reader takes events and the zones they name, nothing else: the
        // rest only needs its structure followed.
        part_ignored = kind != "VEVENT" && kind != "VTIMEZONE";
        part_name = {};
      }
      levels.push_back(level);
      if (part && !part_ignored && !part->too_many_properties) keep();
      continue;
    }
    if (same_letters(name, "END")) {
      // libical ends the innermost component, whatever END names.
      if (levels.empty()) continue;
      if (part && !part_ignored && !part->too_many_properties) keep();
      if (part && levels.size() == part_depth) {
        part->end = out.text.size();
        if (!part_ignored) out.parts.push_back(*part);
        if (!part_ignored && part->too_many_properties) out.names.push_back(std::move(part_name));
        part.reset();
      }
      levels.pop_back();
      if (levels.empty()) {
        kept_parts = out.parts.size();
        kept_bytes = out.text.size();
        out.calendar = out.calendar || calendar_inside;
        calendar_inside = false;
      }
      continue;
    }

    // Anything else libical adds to the innermost component: a property, or
    // for a line it can't read, an error property in its place.
    // Lines outside every part (the calendar's own properties, like its name)
    // are never parsed: they cost this pass alone and aren't counted.
    if (!part || part_ignored) continue;
    if (levels.size() == part_depth) {
      if (part_name.summary.empty() && same_letters(name, "SUMMARY")) part_name.summary = unescaped(value_of(line));
      if (part_name.uid.empty() && same_letters(name, "UID")) part_name.uid = unescaped(value_of(line));
    }
    if (++levels.back().properties > bounds::kMaxPropertiesPerComponent) {
      if (!part->too_many_properties) {
        part->too_many_properties = true;
        out.text.resize(part->begin);
      }
      continue;
    }
    if (part->too_many_properties) continue;
    if (over && !kept_text(name)) {
      ++part->lines_left_out;
      continue;
    }
    keep();
  }
  out.parts.resize(kept_parts);
  const auto refused =
      std::count_if(out.parts.begin(), out.parts.end(), [](const Part &p) { return p.too_many_properties; });
  out.names.resize(static_cast<std::size_t>(refused));
  out.text.resize(kept_bytes);
  return out;
}

} // namespace plumdial::calendar::ics_limits
