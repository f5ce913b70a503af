#pragma once
// Reminder notifications on Linux. The desktop has no store of pending notifications, so we
// keep our own: the pending set lives in this process (saved under the XDG state directory and
// re-armed at start) and each reminder is handed to org.freedesktop.Notifications when it is due.
//
// Threads: timers, deliveries and the notification server's signals run on one thread of ours
// with its own main context, so a busy main thread cannot hold a reminder back. A sync blocks
// its caller (never the main thread) for at most about ten seconds while the server is asked
// whether it is there. The activation handler always runs on the main thread.
#include <memory>
#include <string>
#include <string_view>

#include "reminder_sync.hpp"

extern "C" {

// Once per process (later calls do nothing); on the main thread during start-up. Reloads the
// saved pending set and connects to the session bus without waiting for it.
void venna_notifications_init(void);
// Makes the pending reminders match the JSON array of reminders; blocking, worker threads only.
// Answers `{"status":…,"scheduled":…[,"error":…]}`, released with venna_notifications_free.
char *venna_notifications_sync(const char *json);
void venna_notifications_free(char *text);
// `handler(data)` runs on the main thread when the user activates one of our notifications.
void plumdial_notifications_set_activation_handler(void (*handler)(void *data), void *data);
}

namespace plumdial::notifications {

using ActivationHandler = void (*)(void *data);

struct SyncReport {
  SyncAnswer answer;
  SyncChanges changes;
};

// The scheduler behind the functions above; the process holds one. Separate instances (with
// their own pending file) let a restart be exercised within one process.
class ReminderScheduler {
public:
  explicit ReminderScheduler(std::string pending_file);
  ~ReminderScheduler();
  ReminderScheduler(const ReminderScheduler &) = delete;
  ReminderScheduler &operator=(const ReminderScheduler &) = delete;

  // Whole syncs run one after another, each seeing the result of the previous one.
  SyncReport sync(std::string_view json);
  void set_activation_handler(ActivationHandler handler, void *data);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace plumdial::notifications
