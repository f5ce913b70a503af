#pragma once
// The pending set on disk, so that reminders survive a restart of the process.
//
// File: `$XDG_STATE_HOME/plumdial/reminders.json` (or `~/.local/state/plumdial/…`), replaced
// atomically on every change:
//   {"version":1,"reminders":[{"identifier":"venna.reminder.…","title":…,"body":…,"fireAt":…}]}
// The trigger time is not stored: on reload every future reminder is armed afresh.
#include <string>
#include <string_view>
#include <vector>

#include "reminder_sync.hpp"

namespace plumdial::notifications {

inline constexpr int pending_file_version = 1;

struct StoredReminder {
  std::string identifier;
  std::string title;
  std::string body;
  double fire_at = 0;

  friend bool operator==(const StoredReminder &, const StoredReminder &) = default;
};

// Reading never throws: an unreadable text gives an empty list and a reason.
struct DecodedPending {
  std::vector<StoredReminder> reminders;
  std::string error; // empty when the text was read
};

std::string encode_pending(const PendingSet &pending);
DecodedPending decode_pending(std::string_view text);

// What a restarted process arms: reminders whose `fireAt` is past are dropped (they were
// due while nothing could show them), entries of other origin are ignored, and at most
// `max_pending` of the soonest remain.
PendingSet restore_pending(std::vector<StoredReminder> stored, double now);

// `xdg_state_home` counts only when it is an absolute path (a relative one is to be
// ignored under the XDG base directory rules); otherwise `home`/.local/state is used.
std::string pending_file_path(const char *xdg_state_home, const char *home);

// A missing file is an empty set, not an error.
DecodedPending load_pending_file(const std::string &path);
// Writes to a temporary file, flushes it to disk and renames it over `path`, creating the
// directory (owner only) when needed. Answers an empty string or the reason it failed.
std::string save_pending_file(const std::string &path, std::string_view text);

} // namespace plumdial::notifications
