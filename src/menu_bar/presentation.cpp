/*
 * Turns an event list and a clock time into the status item's text and colour, and computes its
 * icons pixel by pixel. presentation() looks for an event under way, then for the next one within
 * the lookahead, folds its title and appends a countdown. The colour leaves as text, and
 * color_bar() turns such text into an image in a separate call. Nothing here keeps state or reads
 * the clock, so equal arguments give equal results.
 */
#include "presentation.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace plumdial::menu_bar {

namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Byte length of the UTF-8 sequence that starts with `lead` (1 for stray bytes, so
// malformed text still advances).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // Leads from 0xF5 up also reach this branch, so the upper bound sends them to length 1.
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Unicode white space beyond ASCII that a title may carry (no-break space, the
// U+2000 block, line and paragraph separators, ideographic space, …).
std::size_t unicode_space_length(const std::string &s, std::size_t i) {
  static constexpr std::array<std::string_view, 19> spaces{
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  // The view ends with the text, so a sequence cut off at the end simply fails to match.
  std::string_view rest(s.data() + i, s.size() - i);
  for (auto sp : spaces)
    if (rest.starts_with(sp)) return sp.size();
  return 0;
}

std::string minutes_text(std::int64_t value) { return std::to_string(value); }

// An event counts from its start up to but not including its end. Among overlapping events the
// latest start wins, then the soonest end, then the smallest id; a full tie keeps the one earlier
// in the list.
const MenuBarEvent *current_event(const std::vector<MenuBarEvent> &events, std::int64_t now) {
  const MenuBarEvent *best = nullptr;
  for (const auto &e : events) {
    if (!(e.start <= now && now < e.end)) continue;
    if (!best || e.start > best->start || (e.start == best->start && e.end < best->end) ||
        (e.start == best->start && e.end == best->end && e.id < best->id))
      best = &e;
  }
  return best;
}

const MenuBarEvent *next_event(const std::vector<MenuBarEvent> &events, std::int64_t now) {
  const MenuBarEvent *best = nullptr;
  for (const auto &e : events) {
    // An event starting exactly at now belongs to current_event(); one starting exactly twelve
    // hours ahead still qualifies here.
    if (!(now < e.start && e.start - now <= lookahead_seconds)) continue;
    // Strict comparisons keep the earlier of two identical candidates.
    if (!best || e.start < best->start || (e.start == best->start && e.id < best->id)) best = &e;
  }
  return best;
}

} // namespace

std::string fold_whitespace(const std::string &text) {
  std::string out;
  // A run of white space is only noted here and written once a visible character follows. That
  // drops it at both ends: "  a \t b " becomes "a b".
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t space = is_space(static_cast<unsigned char>(text[i])) ? 1 : unicode_space_length(text, i);
    if (space) {
      pending_space = !out.empty();
      i += space;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    // The minimum stops a sequence truncated by the end of the text from moving i past it.
    std::size_t n = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    out.append(text, i, n);
    i += n;
  }
  return out;
}

std::string short_title(const std::string &full_title) {
  std::vector<std::size_t> starts; // byte offset of each scalar value
  for (std::size_t i = 0; i < full_title.size(); i += sequence_length(static_cast<unsigned char>(full_title[i])))
    starts.push_back(i);
  if (starts.size() <= 32) return full_title;
  // starts[31] is the offset of the 32nd character, so 31 remain and the ellipsis makes 32.
  // Cutting at a recorded start never splits a sequence.
  return full_title.substr(0, starts[31]) + "…";
}

std::string time_text_left(std::int64_t end, std::int64_t now) {
  const std::int64_t left = end - now;
  // Adding 59 rounds up: 1 second gives 1 minute, and 1500 seconds give 1559 / 60 = 25.
  return minutes_text((left + 59) / 60) + " m left";
}

std::string time_text_until(std::int64_t start, std::int64_t now) {
  const std::int64_t wait = start - now;
  const std::int64_t minutes = (wait + 59) / 60;
  if (minutes < 60) return "in " + minutes_text(minutes) + " m";
  // The same 59 keeps the hours in step with the rounded minutes. A wait of 3570 seconds is 60
  // minutes and 3629 / 3600 = 1 hour, rest 0; dividing the bare wait would give 0 hours and a rest
  // of 60.
  const std::int64_t hours = (wait + 59) / 3600;
  const std::int64_t rest = minutes - 60 * hours;
  if (rest == 0) return "in " + std::to_string(hours) + " h";
  return "in " + std::to_string(hours) + " h " + minutes_text(rest) + " m";
}

Presentation presentation(const std::vector<MenuBarEvent> &events, std::int64_t now) {
  const MenuBarEvent *shown = current_event(events, now);
  const bool is_current = shown != nullptr;
  if (!shown) shown = next_event(events, now);
  if (!shown) return {"", nothing_ahead, std::nullopt};

  std::string full = fold_whitespace(shown->title);
  // A title of nothing but white space folds to an empty string.
  if (full.empty()) full = "Untitled event";
  const std::string when = is_current ? time_text_left(shown->end, now) : time_text_until(shown->start, now);
  // The countdown is added after shortening, so a long title cannot push it out.
  return {short_title(full) + " · " + when, full + " · " + when, shown->color};
}

RgbaImage color_bar(const std::string &color) {
  std::uint8_t rgb[3] = {0x82, 0xA1, 0x8A};
  // The length test comes first, so an empty string never reaches color[0]. Checking the digits
  // beforehand matters because std::stoi throws on text that is no number.
  const bool valid = color.size() == 7 && color[0] == '#' && std::all_of(color.begin() + 1, color.end(), [](char c) {
                       return std::isxdigit(static_cast<unsigned char>(c));
                     });
  if (valid)
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<std::uint8_t>(std::stoi(color.substr(1 + 2 * i, 2), nullptr, 16));

  RgbaImage image{12, 36, std::vector<std::uint8_t>(12 * 36 * 4)};
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 12; ++x) {
      // Distance from the pixel's centre to a vertical line through (6, 18) reaching 11 up and
      // down. Coverage is full up to distance 2.5 and gone at 3.5, which gives rounded ends and a
      // soft edge.
      const double dy = std::max(std::fabs(y + 0.5 - 18) - 11, 0.0);
      const double dx = std::fabs(x + 0.5 - 6);
      const double coverage = 3.5 - std::sqrt(dx * dx + dy * dy);
      auto *p = &image.pixels[(y * 12 + x) * 4];
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = static_cast<std::uint8_t>(std::floor(255 * std::clamp(coverage, 0.0, 1.0)));
    }
  return image;
}

RgbaImage plane() {
  struct Segment {
    double x1, y1, x2, y2;
  };
  static constexpr Segment segments[] = {
      {5.3, 16.3, 34.6, 5.7},  {34.6, 5.7, 24.5, 34.8},  {24.5, 34.8, 17.7, 23.4}, {17.7, 23.4, 5.3, 16.3},
      {17.7, 23.4, 34.0, 6.3}, {17.7, 23.8, 18.3, 32.1}, {18.3, 32.1, 21.5, 28.5},
  };
  auto distance = [](double u, double v, const Segment &s) {
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const double length2 = dx * dx + dy * dy;
    // t is the nearest point's position along the segment, held between its two ends. A segment of
    // length zero takes t = 0 instead of dividing by zero.
    double t = length2 > 0 ? ((u - s.x1) * dx + (v - s.y1) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double px = s.x1 + t * dx - u, py = s.y1 + t * dy - v;
    return std::sqrt(px * px + py * py);
  };
  RgbaImage image{36, 36, std::vector<std::uint8_t>(36 * 36 * 4)};
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 36; ++x) {
      // The segments use a 40 × 40 grid, so pixel centres are scaled to it: x = 30 gives 30.5 * 40
      // / 36, about 33.9.
      const double u = (x + 0.5) * 40 / 36, v = (y + 0.5) * 40 / 36;
      double d = INFINITY;
      for (const auto &s : segments) d = std::min(d, distance(u, v, s));
      // Opaque within 0.6 of a line, fading out at 1.6. Taking the nearest segment keeps joints
      // from adding up, and the colour bytes stay at their initial zero.
      image.pixels[(y * 36 + x) * 4 + 3] = static_cast<std::uint8_t>(std::floor(255 * std::clamp(1.6 - d, 0.0, 1.0)));
    }
  return image;
}

} // namespace plumdial::menu_bar
