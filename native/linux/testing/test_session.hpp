#pragma once
// What the reminder tests and benchmarks run against: a private dbus-daemon for the process
// and the recording notification server on it, both real processes.
#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "temporary_directory.hpp"

namespace plumdial::notifications::testing {

// Starts (once per process) a dbus-daemon of our own and points DBUS_SESSION_BUS_ADDRESS at it,
// before anything in the process connects to a session bus. Its configuration lists no
// activatable services, so no notification daemon installed on the machine can be started on
// demand, and parallel test processes never compete for org.freedesktop.Notifications.
// Answers an empty string or the reason it failed.
std::string start_private_session_bus();
void stop_private_session_bus();
// The process's shared session bus connection (not owned).
GDBusConnection *session_bus();

// plumdial-test-notification-server as a child process, recording into a file.
class RecordingServer {
public:
  explicit RecordingServer(std::string record_file);
  ~RecordingServer();
  RecordingServer(const RecordingServer &) = delete;
  RecordingServer &operator=(const RecordingServer &) = delete;

  // Waits for its ready line. Answers an empty string or the reason it did not start.
  std::string start();
  // SIGTERM, then waits for the exit. Answers whether it exited cleanly.
  bool stop();

  std::vector<nlohmann::json> records() const;
  // Polls the record file until it holds `count` lines or `timeout` passes.
  std::vector<nlohmann::json> wait_for_records(std::size_t count, std::chrono::milliseconds timeout) const;
  // Clicks a notification (emits ActionInvoked, then NotificationClosed). Answers an empty
  // string or the error. Called on the shared connection, so when it returns the signals
  // have reached this process.
  std::string invoke_action(guint32 id, const std::string &action) const;

private:
  std::string record_file_;
  pid_t pid_ = -1;
};

// Notify as some other client would, on the shared connection; answers the server's id or 0.
guint32 notify_from_elsewhere(const std::string &summary);

} // namespace plumdial::notifications::testing
