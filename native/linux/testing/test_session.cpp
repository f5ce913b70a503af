/*
 * Starts, watches and stops the real processes behind the notification tests, and talks to them
 * over D-Bus. The private bus has to come first: it sets the session address that the notification
 * server inherits and opens the shared connection that the client calls use. Both children are
 * started with their output on a pipe, count as running once they print a line, and are ended
 * through the same bounded shutdown. What the server received comes back through its record file,
 * while clicks go to it as method calls.
 */
#include "test_session.hpp"

#include <glib/gstdio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "result.hpp"

namespace plumdial::notifications::testing {
namespace {

constexpr auto child_timeout = std::chrono::seconds(10);
constexpr int call_timeout_ms = 10'000;

// The one bus of this process. A non-null connection also marks it as started, which makes a
// repeated start return at once.
struct SessionBus {
  pid_t pid = -1;
  std::string directory;
  GDBusConnection *connection = nullptr;
};
SessionBus bus_process;

// Reads one line from `fd` within the timeout; empty when none came.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
  // A fixed deadline, so a child that trickles out bytes without a newline cannot extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd ready{fd, POLLIN, 0};
    // Covers both a timeout and an interrupted poll; the top of the loop works out the remaining
    // time and decides whether to go on.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    // End of file means the child closed its output, usually by exiting. That returns at once,
    // without waiting out the timeout, and drops any partial line.
    if (read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
}

// Ends a child: SIGTERM, a bounded wait, SIGKILL as the last resort. Answers whether it exited
// with status 0 on its own.
bool end_child(pid_t pid) {
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + child_timeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG returns immediately while the child still runs, so the loop can keep to its
    // deadline. A child that dies from a signal does not count as a clean exit.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this blocking wait ends, and it reaps the child so that no zombie
  // is left.
  waitpid(pid, &status, 0);
  return false;
}

struct Spawned {
  pid_t pid = -1;
  int stdout_fd = -1;
};
struct SpawnError {
  std::string message;
};

// Starts `argv` with its standard output on a pipe; answers the child and the pipe.
Result<Spawned, SpawnError> spawn_with_stdout(std::vector<std::string> args) {
  std::vector<gchar *> argv;
  // The pointers refer to the strings in args, which is taken by value and so stays alive and
  // writable during the spawn.
  for (auto &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GPid pid = -1;
  int stdout_fd = -1;
  GError *spawn_error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the process as our own child, which end_child needs for
  // waitpid to report its status.
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, nullptr, &stdout_fd, nullptr, &spawn_error)) {
    SpawnError error{spawn_error->message};
    g_error_free(spawn_error);
    return error;
  }
  return Spawned{pid, stdout_fd};
}

} // namespace

std::string start_private_session_bus() {
  if (bus_process.connection != nullptr) return {};
  gchar *directory = g_dir_make_tmp("plumdial-bus-XXXXXX", nullptr);
  if (directory == nullptr) return "cannot make a directory for the bus";
  bus_process.directory = directory;
  g_free(directory);

  const std::string config = bus_process.directory + "/session.conf";
  // The temporary stream closes at the end of this statement, so the configuration is complete on
  // disk before the daemon reads it.
  std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << bus_process.directory
                        << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

  // --nofork keeps the daemon under the pid we spawned, so that end_child stops the right process.
  // --print-address=1 writes the address to standard output, and its arrival also shows that the
  // daemon is up.
  auto daemon = spawn_with_stdout({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
  if (!daemon) return "cannot start dbus-daemon: " + daemon.error().message;
  bus_process.pid = daemon->pid;
  const std::string address = read_line(daemon->stdout_fd, child_timeout);
  close(daemon->stdout_fd);
  if (address.empty()) return "dbus-daemon did not print its address";
  // Has to precede g_bus_get_sync, which takes the address from the environment when it opens the
  // shared connection. Children started later inherit it as well.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);

  GError *connect_error = nullptr;
  bus_process.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &connect_error);
  if (bus_process.connection == nullptr) {
    const std::string error = connect_error->message;
    g_error_free(connect_error);
    return "cannot connect to the private bus: " + error;
  }
  // The daemon is stopped before the process ends; that must not end the process by a signal.
  g_dbus_connection_set_exit_on_close(bus_process.connection, FALSE);
  return {};
}

// The daemon ends before its directory, which holds its socket, is removed. Also cleans up after a
// start that failed halfway, because a missing pid or directory is skipped.
void stop_private_session_bus() {
  if (bus_process.pid > 0) end_child(bus_process.pid);
  bus_process.pid = -1;
  if (!bus_process.directory.empty()) remove_tree(bus_process.directory);
  bus_process.directory.clear();
}

GDBusConnection *session_bus() { return bus_process.connection; }

RecordingServer::RecordingServer(std::string record_file) : record_file_(std::move(record_file)) {}

RecordingServer::~RecordingServer() { stop(); }

std::string RecordingServer::start() {
  auto server = spawn_with_stdout({PLUMDIAL_TEST_NOTIFICATION_SERVER, "--record", record_file_});
  if (!server) return "cannot start the notification server: " + server.error().message;
  pid_ = server->pid;
  const std::string line = read_line(server->stdout_fd, child_timeout);
  close(server->stdout_fd);
  if (line != "ready") {
    // A child that stayed silent or printed something else is ended here, and clearing pid_ keeps
    // stop from signalling a pid that has been reaped.
    end_child(pid_);
    pid_ = -1;
    return "the notification server did not report ready";
  }
  return {};
}

bool RecordingServer::stop() {
  // Not running counts as clean, so the destructor may follow an explicit stop.
  if (pid_ < 0) return true;
  const bool clean = end_child(pid_);
  pid_ = -1;
  return clean;
}

// Rereads the whole file on each call. A missing file gives an empty list, and a malformed line
// becomes a discarded JSON value instead of an exception.
std::vector<nlohmann::json> RecordingServer::records() const {
  std::vector<nlohmann::json> lines;
  std::ifstream file(record_file_);
  std::string line;
  // A line without its newline is still being written.
  while (std::getline(file, line) && !file.eof()) lines.push_back(nlohmann::json::parse(line, nullptr, false));
  return lines;
}

// On timeout this returns what has arrived, which may be fewer than count, so callers must check
// the size. The file is read at least once, even with a zero timeout.
std::vector<nlohmann::json> RecordingServer::wait_for_records(std::size_t count,
                                                              std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto lines = records();
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lines = records();
  }
  return lines;
}

std::string RecordingServer::invoke_action(guint32 id, const std::string &action) const {
  GError *error = nullptr;
  GVariant *reply =
      g_dbus_connection_call_sync(session_bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                  "org.plumdial.Test", "InvokeAction", g_variant_new("(us)", id, action.c_str()),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    return message;
  }
  g_variant_unref(reply);
  return {};
}

// Sends replaces_id 0, so the server issues a new id. Its ids start at 1, which leaves 0 free to
// report failure.
guint32 notify_from_elsewhere(const std::string &summary) {
  GVariant *reply = g_dbus_connection_call_sync(
      session_bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susss@as@a{sv}i)", "Another app", 0u, "", summary.c_str(), "", g_variant_new_strv(nullptr, 0),
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
  if (reply == nullptr) return 0;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return id;
}

} // namespace plumdial::notifications::testing
