#include "reminder_sync.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace plumdial::notifications {

std::string reminder_identifier(std::string_view id) {
  std::string identifier(identifier_prefix);
  identifier += id;
  return identifier;
}

bool is_reminder_identifier(std::string_view identifier) { return identifier.starts_with(identifier_prefix); }

namespace {

enum class Field { id, title, body, fire_at, other };
constexpr unsigned bit(Field field) { return 1u << static_cast<unsigned>(field); }
constexpr unsigned all_fields = bit(Field::id) | bit(Field::title) | bit(Field::body) | bit(Field::fire_at);

// Reads the reminder array straight into records, without building a document first: a sync
// may carry 10,000 reminders, and the document would cost more than everything else together.
// Any structural problem stops the parse and refuses the whole input.
class ReminderArrayReader final : public nlohmann::json_sax<nlohmann::json> {
public:
  std::vector<Reminder> reminders;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t value) override { return number(static_cast<double>(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(static_cast<double>(value)); }
  bool number_float(number_float_t value, const string_t &) override { return number(value); }
  bool binary(binary_t &) override { return false; }

  bool string(string_t &value) override {
    if (depth_ != record_depth) return depth_ > record_depth;
    switch (field_) {
    case Field::id: current_.id = std::move(value); break;
    case Field::title: current_.title = std::move(value); break;
    case Field::body: current_.body = std::move(value); break;
    case Field::fire_at: return false;
    case Field::other: return true;
    }
    seen_ |= bit(field_);
    return true;
  }

  bool key(string_t &name) override {
    if (depth_ == record_depth) field_ = field_named(name);
    return true;
  }

  bool start_object(std::size_t) override {
    if (depth_ == list_depth) {
      current_ = {};
      seen_ = 0;
    } else if (!inside_extra_value()) {
      return false;
    }
    ++depth_;
    return true;
  }

  bool end_object() override {
    if (--depth_ != list_depth) return true;
    if (seen_ != all_fields) return false;
    reminders.push_back(std::move(current_));
    return true;
  }

  bool start_array(std::size_t) override {
    if (depth_ != 0 && !inside_extra_value()) return false;
    ++depth_;
    return true;
  }

  bool end_array() override {
    --depth_;
    return true;
  }

  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
  static constexpr int list_depth = 1;   // inside the array
  static constexpr int record_depth = 2; // inside one record
  static Field field_named(const string_t &name) {
    if (name == "id") return Field::id;
    if (name == "title") return Field::title;
    if (name == "body") return Field::body;
    if (name == "fireAt") return Field::fire_at;
    return Field::other;
  }

  // Extra keys of a record may hold anything, nested as deep as it likes.
  bool inside_extra_value() const {
    return depth_ > record_depth || (depth_ == record_depth && field_ == Field::other);
  }

  bool scalar() const { return inside_extra_value(); }

  bool number(double value) {
    if (depth_ == record_depth && field_ == Field::fire_at) {
      // 1e400 parses as infinity; an infinite time would poison the ordering and the timer.
      if (!std::isfinite(value)) return false;
      current_.fire_at = value;
      seen_ |= bit(Field::fire_at);
      return true;
    }
    return inside_extra_value();
  }

  int depth_ = 0;
  Field field_ = Field::other;
  Reminder current_;
  unsigned seen_ = 0;
};

} // namespace

std::optional<std::vector<Reminder>> parse_reminders(std::string_view json) {
  ReminderArrayReader reader;
  // Strict: trailing text after the array is an error too. Invalid UTF-8 is a parse error.
  if (!nlohmann::json::sax_parse(json, &reader)) return std::nullopt;
  return std::move(reader.reminders);
}

DesiredSet desired_reminders(std::vector<Reminder> reminders, double now) {
  std::stable_sort(reminders.begin(), reminders.end(),
                   [](const Reminder &a, const Reminder &b) { return a.fire_at < b.fire_at; });
  DesiredSet desired;
  for (auto &reminder : reminders) {
    // The cap is checked before each element, so a duplicate arriving once the set is full
    // does not replace the entry it shares an identifier with.
    if (desired.size() >= max_pending) break;
    if (!(reminder.fire_at > now)) continue;
    desired.insert_or_assign(reminder_identifier(reminder.id), std::move(reminder));
  }
  return desired;
}

double trigger_delay(double fire_at, double now) { return std::max(fire_at - now, min_trigger_seconds); }

PendingReminder arm(const Reminder &reminder, double now) {
  return {reminder.title, reminder.body, reminder.fire_at, now + trigger_delay(reminder.fire_at, now)};
}

SyncChanges apply_sync(PendingSet &pending, const DesiredSet &desired, double now) {
  SyncChanges changes;
  for (auto it = pending.begin(); it != pending.end();) {
    if (!desired.contains(it->first) && it->second.fire_at > now) {
      it = pending.erase(it);
      ++changes.removed;
    } else {
      ++it;
    }
  }
  for (const auto &[identifier, reminder] : desired) {
    const auto existing = pending.find(identifier);
    if (existing == pending.end()) {
      pending.emplace(identifier, arm(reminder, now));
      ++changes.added;
    } else if (existing->second.fire_at == reminder.fire_at && existing->second.title == reminder.title &&
               existing->second.body == reminder.body) {
      ++changes.kept;
    } else {
      existing->second = arm(reminder, now);
      ++changes.replaced;
    }
  }
  return changes;
}

SyncAnswer SyncAnswer::granted(std::size_t scheduled) { return {"granted", scheduled, {}}; }

SyncAnswer SyncAnswer::failure(std::string_view message) { return {"error", 0, std::string(message)}; }

std::string answer_json(const SyncAnswer &answer) {
  nlohmann::json out = {{"status", answer.status}, {"scheduled", answer.scheduled}};
  if (answer.status == "error") out["error"] = answer.error;
  return out.dump();
}

std::string answer_log_line(const SyncAnswer &answer) {
  return "Plumdial reminders: status=" + answer.status + " scheduled=" + std::to_string(answer.scheduled);
}

} // namespace plumdial::notifications
