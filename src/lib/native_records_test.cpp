/*
 * Pins down which record lists the decoders accept and the exact error text for those they refuse.
 * Two builders make valid records, failure reduces a result to its message, and tables of cases
 * run through the decoders with an empty string standing for success. Further tests cover the
 * record count, the full integer range and the encoder's exact output.
 */
#include "native_records.hpp"

#include <gtest/gtest.h>

namespace plumdial {
namespace {

using nlohmann::json;

// The defaults form a record that passes every limit, so a case spells out just the fields up to
// the one it is about.
json reminder(std::string id = "evt:10", std::string title = "Standup", std::string body = "9:30 AM",
              double fire_at = 1.7e9) {
  return {{"id", id}, {"title", title}, {"body", body}, {"fireAt", fire_at}};
}

json event(std::int64_t start = 100, std::int64_t end = 200, std::string title = "Lunch",
           std::string color = "#33B679") {
  // The defaults satisfy start before end and stay within the title and colour limits; the id is
  // the same for every event.
  return {{"id", "e1"}, {"title", title}, {"start", start}, {"end", end}, {"color", color}};
}

// Success becomes an empty string, which lets one comparison check both accepted and refused
// cases, including the wording.
template <class T> std::string failure(const Result<T, DecodeFailure> &result) {
  return result.ok() ? "" : result.error().message;
}

TEST(NativeRecords, ReminderLimitsSitExactlyAtTheirBounds) {
  struct Case {
    const char *name;
    json reminders;
    std::string error;
  };
  // An empty message is what failure gives for an accepted list.
  const std::string ok;
  const Case cases[] = {
      {"empty list", json::array(), ok},
      {"title of 1200 bytes", json::array({reminder("a", std::string(1200, 't'))}), ok},
      {"title of 1201 bytes", json::array({reminder("a", std::string(1201, 't'))}), invalid_reminders},
      {"title of 600 two-byte characters",
       json::array({reminder("a",
                             [] {
                               std::string s;
                               // Each é takes two bytes in UTF-8, so 600 of them fill the 1200
                               // bytes exactly.
                               for (int i = 0; i < 600; ++i) s += "é";
                               return s;
                             }())}),
       ok},
      {"title of 601 two-byte characters",
       json::array({reminder("a",
                             [] {
                               std::string s;
                               for (int i = 0; i < 601; ++i) s += "é";
                               // 601 characters make 1202 bytes: over the limit in bytes, though
                               // far below 1200 in characters.
                               return s;
                             }())}),
       invalid_reminders},
      {"id of 2048 bytes", json::array({reminder(std::string(2048, 'i'))}), ok},
      {"id of 2049 bytes", json::array({reminder(std::string(2049, 'i'))}), invalid_reminders},
      {"body of 4097 bytes", json::array({reminder("a", "t", std::string(4097, 'b'))}), invalid_reminders},
      {"fraction in fireAt", json::array({reminder("a", "t", "b", 1.7e9 + 0.25)}), ok},
      {"infinite fireAt", json::array({reminder("a", "t", "b", INFINITY)}), invalid_reminders},
      {"fireAt as text", json::array({{{"id", "a"}, {"title", "t"}, {"body", "b"}, {"fireAt", "soon"}}}),
       "Invalid arguments for command sync_reminders: key reminders[0].fireAt must be a number"},
      {"missing body", json::array({reminder(), {{"id", "a"}, {"title", "t"}, {"fireAt", 1}}}),
       "Invalid arguments for command sync_reminders: key reminders[1].body is missing"},
      {"record not an object", json::array({5}),
       "Invalid arguments for command sync_reminders: key reminders[0] must be an object"},
  };
  // The double braces build an object with one key, the shape in which a command's arguments
  // arrive.
  for (const auto &c : cases) EXPECT_EQ(failure(decode_reminders({{"reminders", c.reminders}})), c.error) << c.name;
  // Here the list itself is at fault, so the error names the key without an index or a field.
  EXPECT_EQ(failure(decode_reminders(json::object())),
            "Invalid arguments for command sync_reminders: key reminders is missing");
  // Text that looks like an array is still a string and isn't parsed a second time.
  EXPECT_EQ(failure(decode_reminders({{"reminders", "[]"}})),
            "Invalid arguments for command sync_reminders: key reminders must be an array");
}

TEST(NativeRecords, AtMostTenThousandRecords) {
  json many = json::array();
  for (int i = 0; i < 10000; ++i) many.push_back(reminder("r" + std::to_string(i)));
  // The same array is checked at 10000 and again with one record more, so the count alone explains
  // the change.
  EXPECT_EQ(failure(decode_reminders({{"reminders", many}})), "");
  many.push_back(reminder("one more"));
  EXPECT_EQ(failure(decode_reminders({{"reminders", many}})), invalid_reminders);

  json events = json::array();
  // These events are identical and valid one by one, so neither their shape nor their limits can
  // cause the refusal, only their number.
  for (int i = 0; i < 10001; ++i) events.push_back(event());
  EXPECT_EQ(failure(decode_menu_bar_events({{"events", events}})), invalid_menu_bar_events);
}

TEST(NativeRecords, MenuBarEventsAreStrictAboutTheirIntegers) {
  struct Case {
    const char *name;
    json events;
    std::string error;
  };
  // Cases about number types are parsed from JSON text, so the decoder sees what the parser makes
  // of them. 9223372036854775807 is the largest signed 64-bit value; 9223372036854775808 is one
  // more and must be refused, not wrapped to a negative number.
  const Case cases[] = {
      {"ordinary", json::array({event()}), ""},
      {"largest start",
       json::parse(R"([{"id":"a","title":"t","start":9223372036854775806,"end":9223372036854775807,"color":""}])"), ""},
      {"start equals end", json::array({event(100, 100)}), invalid_menu_bar_events},
      {"start after end", json::array({event(300, 200)}), invalid_menu_bar_events},
      {"title of 4097 bytes", json::array({event(1, 2, std::string(4097, 't'))}), invalid_menu_bar_events},
      {"colour of 33 bytes", json::array({event(1, 2, "t", std::string(33, 'c'))}), invalid_menu_bar_events},
      {"colour of 32 bytes", json::array({event(1, 2, "t", std::string(32, 'c'))}), ""},
      {"start with a fraction", json::parse(R"([{"id":"a","title":"t","start":1.5,"end":3,"color":""}])"),
       "Invalid arguments for command sync_menu_bar: key events[0].start must be a whole number that fits 64 bits"},
      {"end beyond 64 bits", json::parse(R"([{"id":"a","title":"t","start":1,"end":9223372036854775808,"color":""}])"),
       "Invalid arguments for command sync_menu_bar: key events[0].end must be a whole number that fits 64 bits"},
      {"id as a number", json::parse(R"([{"id":7,"title":"t","start":1,"end":3,"color":""}])"),
       "Invalid arguments for command sync_menu_bar: key events[0].id must be a string"},
      {"extra keys are ignored", json::parse(R"([{"id":"a","title":"t","start":1,"end":3,"color":"","allDay":true}])"),
       ""},
  };
  for (const auto &c : cases) EXPECT_EQ(failure(decode_menu_bar_events({{"events", c.events}})), c.error) << c.name;

  // Checks the values as well as the acceptance. A detour through double would round
  // 9223372036854775807 up to 9223372036854775808, so the exact match below shows that the integer
  // is kept whole.
  auto decoded =
      decode_menu_bar_events(
          {{"events", json::parse(R"([{"id":"a","title":"t","start":-5,"end":9223372036854775807,"color":"#fff"}])")}})
          .value();
  EXPECT_EQ(decoded[0].start, -5);
  EXPECT_EQ(decoded[0].end, INT64_MAX);
}

TEST(NativeRecords, RemindersEncodeCompactlyInRecordOrder) {
  // The quotes and the line break must come out escaped. The half second is exact in binary, so
  // its decimal text is predictable.
  const std::vector<Reminder> reminders{{"evt:0", "Call \"Ana\"", "10:00 AM\nRoom 2", 1700000000.5}};
  EXPECT_EQ(encode_reminders(reminders),
            R"([{"id":"evt:0","title":"Call \"Ana\"","body":"10:00 AM\nRoom 2","fireAt":1700000000.5}])");
  // An empty list is still an array and not null, because the encoder starts from json::array().
  EXPECT_EQ(encode_reminders({}), "[]");
}

} // namespace
} // namespace plumdial
