/*
 * Appends JSON straight to a string the caller owns. Each Object member goes through name(), which
 * places the comma and the key and hands back that same string for the value. Nothing closes an
 * object by itself, so the caller has to call close() once, after the last member.
 */
#include "calendar/json_text.hpp"

#include "common/text.hpp"

namespace plumdial::calendar::json_text {

void quote(std::string &out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
    // take them for control characters.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      // Runs of plain characters go in at once.
      std::size_t run = i + 1;
      while (run < text.size()) {
        const unsigned char d = static_cast<unsigned char>(text[run]);
        if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
        ++run;
      }
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    switch (c) {
    case '"':
      out += "\\\"";
      ++i;
      continue;
    case '\\':
      out += "\\\\";
      ++i;
      continue;
    case '\b':
      out += "\\b";
      ++i;
      continue;
    case '\f':
      out += "\\f";
      ++i;
      continue;
    case '\n':
      out += "\\n";
      ++i;
      continue;
    case '\r':
      out += "\\r";
      ++i;
      continue;
    case '\t':
      out += "\\t";
      ++i;
      continue;
    default: break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    const std::size_t length = plumdial::text::valid_utf8_sequence(text.substr(i));
    if (length == 0) {
      out += "\xEF\xBF\xBD"; // U+FFFD for the byte that can't start or continue a character
      // One byte only, so the next byte gets its own chance to start a character.
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  out += '"';
}

std::string &Object::name(std::string_view name) {
  if (!first_) out_ += ',';
  first_ = false;
  // Member names are the code's own identifiers: nothing in them to escape.
  out_ += '"';
  out_.append(name);
  out_.append("\":", 2);
  return out_;
}

Object &Object::text(std::string_view name, std::string_view value) {
  quote(this->name(name), value);
  return *this;
}

Object &Object::boolean(std::string_view name, bool value) {
  this->name(name) += value ? "true" : "false";
  return *this;
}

Object &Object::number(std::string_view name, long long value) {
  this->name(name) += std::to_string(value);
  return *this;
}

Object &Object::null(std::string_view name) {
  this->name(name) += "null";
  return *this;
}

// The comma and key are already written on return, so exactly one JSON value must be appended
// before the next member or close().
std::string &Object::raw(std::string_view name) { return this->name(name); }

} // namespace plumdial::calendar::json_text
