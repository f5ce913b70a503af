#pragma once
// What the status-bar item shows, decided from the event list and the clock alone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumdial::menu_bar {

struct MenuBarEvent {
  std::string id;
  std::string title;
  std::int64_t start = 0; // whole seconds since the Unix epoch
  std::int64_t end = 0;
  std::string color;
};

struct Presentation {
  std::string title;  // beside the icon; empty when nothing is shown
  std::string detail; // tooltip and first menu row
  std::optional<std::string> color;

  bool operator==(const Presentation &) const = default;
};

inline constexpr std::int64_t lookahead_seconds = 12 * 60 * 60;
inline constexpr const char *nothing_ahead = "No events in the next 12 hours";
inline constexpr const char *initial_tooltip = "Plumdial — No events in the next 12 hours";

Presentation presentation(const std::vector<MenuBarEvent> &events, std::int64_t now);

// Pieces of the text rules, exposed for their own tests.
std::string fold_whitespace(const std::string &text);
std::string short_title(const std::string &full_title);
std::string time_text_left(std::int64_t end, std::int64_t now);
std::string time_text_until(std::int64_t start, std::int64_t now);

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels; // RGBA, straight alpha, rows top to bottom
};

// A 12 × 36 capsule in the event's colour (#82A18A when the text is not #RRGGBB).
RgbaImage color_bar(const std::string &color);
// The 36 × 36 paper-plane outline, black with coverage in alpha.
RgbaImage plane();

} // namespace plumdial::menu_bar
