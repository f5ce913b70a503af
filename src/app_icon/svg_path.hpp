#pragma once
// The subset of SVG path data the icon designs are written in: absolute moveto (M), lineto (L),
// cubic Bézier (C) and closepath (Z), numbers separated by white space or commas. As in SVG, a
// command letter may be followed by several coordinate groups; extra pairs after M are linetos.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace plumdial::app_icon {

enum class PathOp { move, line, curve, close };

struct PathCommand {
  PathOp op = PathOp::close;
  // x, y for move and line; x1, y1, x2, y2, x, y for curve; unused entries stay 0.
  std::array<double, 6> args{};
  friend bool operator==(const PathCommand &, const PathCommand &) = default;
};

struct ParsedPath {
  std::vector<PathCommand> commands;
  std::string error; // empty when the whole text parsed
  bool ok() const { return error.empty(); }
};

ParsedPath parse_svg_path(std::string_view text);

} // namespace plumdial::app_icon
