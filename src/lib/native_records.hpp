#pragma once
// Decoding and validation of the records the page sends to the native side: reminders
// for the scheduler and events for the status-bar item. Decoding is strict (a missing key
// or a wrong JSON type fails the whole call with the bridge's argument error); validation
// applies the native limits and fails with the command's own sentence.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../menu_bar/presentation.hpp"
#include "result.hpp"

namespace plumdial {

struct Reminder {
  std::string id;
  std::string title;
  std::string body;
  double fire_at = 0; // seconds since the Unix epoch, fractions allowed
};

inline constexpr std::size_t max_records = 10000;
inline constexpr const char *invalid_reminders = "Invalid calendar reminders";
inline constexpr const char *invalid_menu_bar_events = "Invalid menu bar events";

// Why a call's records were refused: the bridge's argument error or the command's own sentence.
struct DecodeFailure {
  std::string message;
};

Result<std::vector<Reminder>, DecodeFailure> decode_reminders(const nlohmann::json &args);
Result<std::vector<menu_bar::MenuBarEvent>, DecodeFailure> decode_menu_bar_events(const nlohmann::json &args);

// The reminders again as compact JSON, keys in their record order (id, title, body, fireAt).
std::string encode_reminders(const std::vector<Reminder> &reminders);

} // namespace plumdial
