/*
 * Appends JSON to a string the caller owns, without building a tree first. Each member writer goes
 * through one helper that puts down the comma, the quoted name and the colon, then adds its value
 * behind them. Text values pass through the escaping routine, which copies valid characters and
 * replaces broken bytes, so the result is valid UTF-8 whatever comes in.
 */
#include "calendar/json_text.hpp"

namespace plumdial::calendar::json_text {

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t valid_sequence(std::string_view text) {
  // char may be signed, so bytes are compared as unsigned; otherwise 0xC2 could turn up as a
  // negative number. `text` must not be empty, since the lead byte is read without a size check.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0; // overlong
    if (lead == 0xED && byte(1) > 0x9F) return 0; // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0; // overlong
    if (lead == 0xF4 && byte(1) > 0x8F) return 0; // past U+10FFFF
    return 4;
  }
  return 0;
}

} // namespace

void quote(std::string &out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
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
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    const std::size_t length = valid_sequence(text.substr(i));
    // Only one byte is consumed, so the bytes after it are judged afresh: a cut-off E2 82 gives
    // two replacement characters.
    if (length == 0) {
      out += "\xEF\xBF\xBD"; // U+FFFD for the byte that can't start or continue a character
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  out += '"';
}

// Leaves the string right behind the colon, so a value has to be appended before the next member
// is started.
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

// Hands out the shared string itself, so a nested object can write into it; that object has to be
// closed before this one gets another member.
std::string &Object::raw(std::string_view name) { return this->name(name); }

} // namespace plumdial::calendar::json_text
