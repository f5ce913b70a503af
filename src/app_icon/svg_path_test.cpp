/*
 * Compares parsed paths with command lists built by small helpers, then checks that malformed or
 * unsupported text is refused. Commands are compared whole, including the unused arguments, so the
 * helpers must leave those at zero just as the parser does.
 */
#include "svg_path.hpp"

#include <gtest/gtest.h>

namespace plumdial::app_icon {
namespace {

// The four entries not listed are zero-initialised, matching the parser's unused arguments.
PathCommand move(double x, double y) { return {PathOp::move, {x, y}}; }
PathCommand line(double x, double y) { return {PathOp::line, {x, y}}; }
PathCommand curve(double x1, double y1, double x2, double y2, double x, double y) {
  return {PathOp::curve, {x1, y1, x2, y2, x, y}};
}
PathCommand close() { return {PathOp::close, {}}; }

TEST(AppIconSvgPath, ParsesTheAbsoluteSubset) {
  struct Case {
    const char *text;
    std::vector<PathCommand> commands;
  };
  const Case cases[] = {
      {"M31 59 L97 34 L74 99 L57 73 Z M57 73 L97 34",
       {move(31, 59), line(97, 34), line(74, 99), line(57, 73), close(), move(57, 73), line(97, 34)}},
      {"M23 84 C36 68 50 68 64 81 C78 94 92 94 105 78",
       {move(23, 84), curve(36, 68, 50, 68, 64, 81), curve(78, 94, 92, 94, 105, 78)}},
      // Decimals, signs, exponents, commas and no space between numbers that a sign separates.
      {"M76.8,38.8L-1.5-2 L+.5 1e1", {move(76.8, 38.8), line(-1.5, -2), line(0.5, 10)}},
      // Repeated groups: after M they are linetos, after C further curves.
      {"M0 0 10 0 10 10z", {move(0, 0), line(10, 0), line(10, 10), close()}},
      {"M0 0 C1 1 2 2 3 3 4 4 5 5 6 6", {move(0, 0), curve(1, 1, 2, 2, 3, 3), curve(4, 4, 5, 5, 6, 6)}},
      {"  M1 2\n\tL3 4  ", {move(1, 2), line(3, 4)}},
  };
  for (const auto &c : cases) {
    ParsedPath parsed = parse_svg_path(c.text);
    EXPECT_TRUE(parsed.ok()) << c.text << ": " << parsed.error;
    // Exact equality of doubles works because from_chars and the compiler turn the same decimal
    // text, such as 76.8, into the same value.
    EXPECT_EQ(parsed.commands, c.commands) << c.text;
  }
}

TEST(AppIconSvgPath, RejectsWhatItCannotDrawExactly) {
  // The rows fail at different stages: "1 2" has no letter, "Z" has no current point, "M1 2 C1 2 3
  // 4 5" is one number short of six, and "M1 2 L+-3 4" breaks the sign rule.
  for (const char *text : {
           "",     // nothing to draw
           "L1 2", // no current point
           "Z",    //
           "M1",   // missing coordinate
           "M1 2 C1 2 3 4 5",
           "M1 2 L3 x",
           "m1 2 l3 4", // relative commands
           "M1 2 Q3 4 5 6",
           "M1 2 H5",
           "1 2",
           "M1 2 L inf 3",
           "M1 2 L nan 3",
           "M1 2 L1e999 3", // overflows to infinity
           "M1 2 L+-3 4",
       }) {
    ParsedPath parsed = parse_svg_path(text);
    EXPECT_FALSE(parsed.ok()) << text;
    // Many rows start with a valid "M1 2", so this proves that a failure does not hand back the
    // part already parsed.
    EXPECT_TRUE(parsed.commands.empty()) << text;
  }
}

} // namespace
} // namespace plumdial::app_icon
