#pragma once
// The reminder scheduler's decisions, free of any D-Bus or timer: which reminders should be
// pending after a sync, how that differs from what is pending now, and the answer record.
//
// A sync always carries the complete list the page wants. The pending set is then made to
// match it: at most `max_pending` of the soonest future reminders, unchanged requests left
// alone (their first trigger stays), changed ones replaced, the rest of ours removed.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumdial::notifications {

// Marks our own requests; anything without it is never touched.
inline constexpr std::string_view identifier_prefix = "venna.reminder.";
inline constexpr std::size_t max_pending = 64;
// A reminder is never shown sooner than this after it was armed, even when it is already due.
inline constexpr double min_trigger_seconds = 1.0;

// One scheduled-notification wish as the page sends it. Times are Unix seconds.
struct Reminder {
  std::string id;
  std::string title;
  std::string body;
  double fire_at = 0; // `fireAt`

  friend bool operator==(const Reminder &, const Reminder &) = default;
};

// A pending request of ours, keyed by its identifier in a PendingSet.
struct PendingReminder {
  std::string title;
  std::string body;
  double fire_at = 0;
  // The wall-clock second it is shown at: fire_at, but at least `min_trigger_seconds` after
  // it was armed. Kept unchanged while the request stays pending.
  double due = 0;

  friend bool operator==(const PendingReminder &, const PendingReminder &) = default;
};

using PendingSet = std::map<std::string, PendingReminder, std::less<>>;
using DesiredSet = std::map<std::string, Reminder, std::less<>>;

std::string reminder_identifier(std::string_view id);
bool is_reminder_identifier(std::string_view identifier);

// The reminder array of a sync. Anything but a JSON array of complete records (string `id`,
// `title`, `body`, finite number `fireAt`; extra keys ignored) is refused as a whole.
std::optional<std::vector<Reminder>> parse_reminders(std::string_view json);

// The reminders that should be pending: walked in `fireAt` order (ties keep the list order),
// skipping those not later than `now`, until `max_pending` identifiers are held; a later
// reminder with an identifier already held replaces the earlier one.
DesiredSet desired_reminders(std::vector<Reminder> reminders, double now);

// Seconds from `now` until a reminder firing at `fire_at` is shown.
double trigger_delay(double fire_at, double now);
PendingReminder arm(const Reminder &reminder, double now);

struct SyncChanges {
  std::size_t added = 0;    // new identifiers
  std::size_t replaced = 0; // same identifier, different `fireAt`, title or body
  std::size_t removed = 0;
  std::size_t kept = 0;

  friend bool operator==(const SyncChanges &, const SyncChanges &) = default;
  bool any() const { return added + replaced + removed > 0; }
};

// Makes `pending` match `desired`. A pending request whose `fireAt` has already passed is
// being delivered: it is left to its timer rather than removed, because the page drops past
// reminders from its list and removing it here would lose a reminder that was due.
SyncChanges apply_sync(PendingSet &pending, const DesiredSet &desired, double now);

// The answer of a sync: `{"status":…, "scheduled":…[, "error":…]}`.
struct SyncAnswer {
  std::string status; // granted, denied, notDetermined or error
  std::size_t scheduled = 0;
  std::string error; // only with status error

  static SyncAnswer granted(std::size_t scheduled);
  static SyncAnswer failure(std::string_view message);
};

std::string answer_json(const SyncAnswer &answer);
// "Plumdial reminders: status=<status> scheduled=<count>", written for every answer.
std::string answer_log_line(const SyncAnswer &answer);

} // namespace plumdial::notifications
