/*
 * Checks the writer by reading its output back with nlohmann::json and comparing values, so
 * spacing and member order don't count. One test feeds quote() random strings and holds the result
 * against the library's own dump; the other builds an object with a second one nested inside it
 * through raw().
 */
#include "calendar/json_text.hpp"

#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace plumdial::calendar::json_text {
namespace {

// Two writers may put a different number of U+FFFD in place of the same broken bytes, so all of
// them are dropped before comparing: "a" and "b" with one or two between them both give "ab".
std::string without_replacements(std::string text) {
  for (auto at = text.find("\xEF\xBF\xBD"); at != std::string::npos; at = text.find("\xEF\xBF\xBD")) text.erase(at, 3);
  return text;
}

// Against nlohmann::json's own writer, over a fixed seed's worth of strings
// mixing plain text, escapes, multi-byte characters and broken bytes: ours
// always parses, keeps valid text exactly, and keeps what nlohmann keeps
// around the bytes both replace.
TEST(JsonText, StringsAreWrittenAsTheLibraryWritesThem) {
  std::mt19937 random(20261215);
  // Broken pieces can also join into valid text: "\xE2\x82" followed by "\x80" is a whole
  // three-byte character.
  const std::vector<std::string> pieces{"a",
                                        "Z",
                                        " ",
                                        "\"",
                                        "\\",
                                        "/",
                                        "\n",
                                        "\t",
                                        "\x01",
                                        "\x1f",
                                        "\x7f",
                                        "é",
                                        "€",
                                        "𝄞",
                                        "日本",
                                        "\xC3",
                                        "\xE2\x82",
                                        "\xF0\x9D",
                                        "\xFF",
                                        "\xC0\xAF",
                                        "\xED\xA0\x80",
                                        "\xF4\x90\x80\x80",
                                        "\x80",
                                        "\xE0\x80\x80"};
  for (int i = 0; i < 20'000; ++i) {
    std::string input;
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) input += pieces[random() % pieces.size()];
    SCOPED_TRACE(testing::PrintToString(input));
    std::string ours;
    quote(ours, input);
    // With exceptions off, bad JSON comes back as a discarded value, which fails is_string() and
    // so prints the text instead of throwing.
    const auto parsed = nlohmann::json::parse(ours, nullptr, false);
    ASSERT_TRUE(parsed.is_string()) << ours;
    const auto library =
        nlohmann::json::parse(nlohmann::json(input).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Ignoring drops broken bytes and replacing puts U+FFFD there, so the two dumps agree only
    // when the input has none.
    const bool valid = nlohmann::json(input).dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore) ==
                       nlohmann::json(input).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (valid) {
      ASSERT_EQ(parsed.get<std::string>(), input);
    }
    ASSERT_EQ(without_replacements(parsed.get<std::string>()), without_replacements(library.get<std::string>()));
  }
}

TEST(JsonText, ObjectsAreWrittenMemberByMember) {
  std::string out;
  Object o(out);
  o.text("name", "Ann \"A\"").boolean("self", true).number("minutes", -10).null("none");
  // Both objects append to `out`, so the inner one has to be closed before `o` gets another member
  // or closes; its own first_ keeps a comma from going before "date".
  Object inner(o.raw("start"));
  inner.text("date", "2026-10-14");
  inner.close();
  o.close();
  EXPECT_EQ(nlohmann::json::parse(out), (nlohmann::json{{"name", "Ann \"A\""},
                                                        {"self", true},
                                                        {"minutes", -10},
                                                        {"none", nullptr},
                                                        {"start", {{"date", "2026-10-14"}}}}));
}

} // namespace
} // namespace plumdial::calendar::json_text
