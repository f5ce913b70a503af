/*
 * Turns path text into a list of drawing commands in one pass from left to right. Reader owns the
 * position and the number syntax, while parse_svg_path reads a letter, checks that it is allowed
 * there, and then takes coordinate groups for as long as numbers follow. The first problem ends
 * the parse with a message and an offset, and no commands are returned.
 */
#include "svg_path.hpp"

#include <charconv>
#include <cmath>

namespace plumdial::app_icon {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ','; }
bool starts_number(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; }

// How many numbers one coordinate group takes, which is also how many entries of PathCommand::args
// get filled.
int argument_count(PathOp op) {
  switch (op) {
  case PathOp::move:
  case PathOp::line: return 2;
  case PathOp::curve: return 6;
  case PathOp::close: return 0;
  }
  return 0;
}

class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_separators() {
    while (pos_ < text_.size() && is_separator(text_[pos_])) ++pos_;
  }
  bool at_end() {
    skip_separators();
    return pos_ >= text_.size();
  }
  bool at_number() {
    skip_separators();
    return pos_ < text_.size() && starts_number(text_[pos_]);
  }
  // Does no bounds check: call it only after at_end has returned false.
  char take_letter() { return text_[pos_++]; }
  std::size_t position() const { return pos_; }

  // from_chars takes no leading '+', and would accept "inf" and "nan", which have no place
  // in a drawing: both are handled here.
  bool take_number(double &value) {
    skip_separators();
    std::size_t start = pos_;
    const bool plus = pos_ < text_.size() && text_[pos_] == '+';
    if (plus) ++pos_;
    // A number must follow the optional plus: "+.5" passes, while "+-3" is refused here because
    // from_chars, started after the plus, would accept the "-3".
    if (pos_ >= text_.size() || !starts_number(text_[pos_]) || text_[pos_] == '+' || (plus && text_[pos_] == '-')) {
      pos_ = start;
      return false;
    }
    const char *first = text_.data() + pos_;
    // Stops at the first character that cannot continue the number, so "-1.5-2" gives -1.5 and
    // leaves "-2" for the next call.
    auto [end, ec] = std::from_chars(first, text_.data() + text_.size(), value, std::chars_format::general);
    if (ec != std::errc() || !std::isfinite(value)) {
      // Going back to the start of the number makes the reported offset point at it.
      pos_ = start;
      return false;
    }
    pos_ += static_cast<std::size_t>(end - first);
    return true;
  }

private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The command list is left empty, so commands parsed before the error are dropped.
ParsedPath failure(std::string message, std::size_t position) {
  return {{}, message + " at offset " + std::to_string(position)};
}

} // namespace

ParsedPath parse_svg_path(std::string_view text) {
  ParsedPath parsed;
  Reader reader(text);
  if (reader.at_end()) return failure("Empty path", 0);
  bool has_current_point = false;
  while (!reader.at_end()) {
    // at_end has already skipped the separators, so this is the offset of the letter itself.
    std::size_t at = reader.position();
    if (reader.at_number()) return failure("Coordinates without a command", at);
    char letter = reader.take_letter();
    PathOp op;
    switch (letter) {
    case 'M': op = PathOp::move; break;
    case 'L': op = PathOp::line; break;
    case 'C': op = PathOp::curve; break;
    case 'Z':
    case 'z': op = PathOp::close; break;
    case 'm':
    case 'l':
    case 'c': return failure(std::string("Relative command ") + letter + " is not supported", at);
    default: return failure(std::string("Unsupported path command '") + letter + "'", at);
    }
    // The flag is never cleared, so a line or curve may also follow a Z.
    if (op != PathOp::move && !has_current_point) return failure("A path must begin with M", at);
    if (op == PathOp::close) {
      parsed.commands.push_back({PathOp::close, {}});
      // Z takes no numbers; any that follow it are caught at the top of the loop as coordinates
      // without a command.
      continue;
    }
    // One group is required; further groups repeat the command (after M, as linetos).
    do {
      PathCommand command{op, {}};
      for (int i = 0; i < argument_count(op); ++i)
        if (!reader.take_number(command.args[static_cast<std::size_t>(i)]))
          return failure(std::string("Command ") + letter + " needs " + std::to_string(argument_count(op)) + " numbers",
                         reader.position());
      parsed.commands.push_back(command);
      has_current_point = true;
      // "M0 0 10 0" becomes a move to 0,0 and a line to 10,0. The error text still names the
      // letter as written, M.
      if (op == PathOp::move) op = PathOp::line;
    } while (reader.at_number());
  }
  return parsed;
}

} // namespace plumdial::app_icon
