// Writing JSON text straight into a string, for answers too large to build as
// a tree first: the feed writes every occurrence of six weeks, and building
// nlohmann::json objects for them and then serialising them took half of a
// feed's time. Strings are written as nlohmann::json writes them with invalid
// UTF-8 replaced, so a stored string from an outside source never breaks an
// answer.
#pragma once

#include <string>
#include <string_view>

namespace plumdial::calendar::json_text {

// `text` as a JSON string, quotes included: control characters, quotes and
// backslashes escaped, each invalid UTF-8 sequence written as U+FFFD.
void quote(std::string &out, std::string_view text);

// An object written member by member: `{"a":1,"b":"x"}`. Member names are
// written as given: plain ASCII names that need no escaping.
class Object {
public:
  explicit Object(std::string &out) : out_(out) { out_ += '{'; }
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  Object &text(std::string_view name, std::string_view value);
  Object &boolean(std::string_view name, bool value);
  Object &number(std::string_view name, long long value);
  Object &null(std::string_view name);
  // The name, then whatever the caller writes as the value.
  std::string &raw(std::string_view name);
  void close() { out_ += '}'; }

private:
  std::string &name(std::string_view name);
  std::string &out_;
  bool first_ = true;
};

} // namespace plumdial::calendar::json_text
