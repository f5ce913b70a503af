// Finds this user's own calendar service, or starts one beside the shell, when the build
// points at the embedded default origin; stops what it started on quit.
//
// The default port is only a meeting place: whatever answers there must prove that it
// runs for this user (a fresh challenge answered under the key in the user's runtime
// directory) before the page may talk to it. When the port is taken by anything else —
// another user's service on a shared machine, or a program squatting it — the shell
// starts its own service on the next free port and hands that origin to the page.
//
// The page stays pointed at one origin for its whole life, so the shell watches the
// service it started: when it dies, the shell starts it again on the same port (after a
// short, growing pause, a few times at most) once the port is still free or held by this
// user's own service; otherwise it tells the page, which says so, rather than leave it
// talking to whatever takes the port next.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "service_proof.hpp"
#include "shell.hpp"

namespace plumdial::linux_shell {

struct ServiceProcess;

namespace {
// One wait on one process. The wait may finish after the shell has dropped its record
// (the exit was already on its way when the shell quit), so the wait holds this and
// the shell only clears it.
struct Watch {
  ServiceProcess *service = nullptr;
};
} // namespace

struct ServiceProcess {
  Shell *shell = nullptr;
  std::string host;
  int port = 0;
  GSubprocess *process = nullptr; // null while a restart waits, or after the shell gave up
  GCancellable *cancel = nullptr; // cancelled on quit: the exit seen then is ours
  Watch *watch = nullptr;
  int restarts = 0; // in a row, each within kSteadyMicroseconds of the last start
  gint64 started_at = 0;
  guint retry = 0;
};

namespace {

constexpr int kMaxRestarts = 5;
constexpr guint kFirstPauseMs = 250;                        // doubles with each restart in a row
constexpr gint64 kSteadyMicroseconds = 60 * G_USEC_PER_SEC; // a service that lasted this long starts the count anew
// Sent to the page when its service is gone for good; the page says so in a sentence.
constexpr const char *kServiceLostEvent = "service-lost";

// Ports tried after the default one, so a squatted default still gives the same origin
// from one launch to the next (links in mails keep working) while it lasts.
constexpr int kNearbyPorts = 8;

enum class Probe { ours, foreign, nothing };

// Asks the port's health endpoint with a fresh challenge. A refused connection is
// "nothing"; anything that answers without proving itself is "foreign" and left alone.
Probe probe(const std::string &host, int port, const std::optional<std::string> &key) {
  GSocketClient *client = g_socket_client_new();
  g_socket_client_set_timeout(client, 2);
  GError *error = nullptr;
  GSocketConnection *connection = g_socket_client_connect_to_host(client, host.c_str(), port, nullptr, &error);
  g_object_unref(client);
  if (!connection) {
    g_error_free(error);
    return Probe::nothing;
  }
  const std::string challenge = new_challenge();
  const std::string request = "GET /health?challenge=" + challenge + " HTTP/1.0\r\nHost: " + host + ":" +
                              std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  GOutputStream *out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  GInputStream *in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  std::string answer;
  if (g_output_stream_write_all(out, request.data(), request.size(), nullptr, nullptr, nullptr)) {
    char buffer[4096];
    gssize n;
    while (answer.size() < 65536 && (n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr)) > 0)
      answer.append(buffer, static_cast<std::size_t>(n));
  }
  // The port the proof must name is the one this socket reached, whatever sits behind it.
  int reached = -1;
  if (GSocketAddress *remote = g_socket_connection_get_remote_address(connection, nullptr)) {
    if (G_IS_INET_SOCKET_ADDRESS(remote)) reached = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote));
    g_object_unref(remote);
  }
  g_object_unref(connection);
  const auto body = ok_body(answer);
  return body && reached > 0 && proves_own_service(*body, key, challenge, reached) ? Probe::ours : Probe::foreign;
}

// A port the kernel has free right now. The service binds it a moment later; should
// something take it in between, the service says so and exits.
int free_port(const std::string &host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

std::string sibling_binary(const char *name) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path() / name).string();
}

void die_with_parent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

GSubprocess *spawn_process(const std::string &host, int port) {
  const std::string binary = sibling_binary("plumdial-service");
  if (binary.empty() || access(binary.c_str(), X_OK) != 0) {
    std::cerr << "Plumdial could not find its calendar service beside the app\n";
    return nullptr;
  }
  const std::string listen = host + ":" + std::to_string(port);
  GSubprocessLauncher *launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_set_child_setup(launcher, die_with_parent, nullptr, nullptr);
  GError *error = nullptr;
  GSubprocess *process =
      g_subprocess_launcher_spawn(launcher, &error, binary.c_str(), "--listen", listen.c_str(), nullptr);
  g_object_unref(launcher);
  if (!process) {
    std::cerr << "Plumdial could not start its calendar service: " << error->message << "\n";
    g_error_free(error);
  }
  return process;
}

void watch(ServiceProcess *service);

void give_up(ServiceProcess *service, const char *why) {
  std::cerr << "Plumdial's calendar service at " << service->host << ":" << service->port << " stopped and " << why
            << "\n";
  emit_event(*service->shell, kServiceLostEvent, nlohmann::json::object());
}

gboolean restart_now(gpointer data) {
  auto *service = static_cast<ServiceProcess *>(data);
  service->retry = 0;
  const auto key = read_service_key(service_key_path(g_get_user_runtime_dir()));
  switch (probe(service->host, service->port, key)) {
  case Probe::ours:
    // Another shell of this user got there first; its service serves the page as well.
    std::cerr << "Plumdial's calendar service stopped; the page uses the user's other service on its port\n";
    return G_SOURCE_REMOVE;
  case Probe::foreign: give_up(service, "another program now holds its port"); return G_SOURCE_REMOVE;
  case Probe::nothing: break;
  }
  service->process = spawn_process(service->host, service->port);
  if (!service->process) {
    give_up(service, "could not be started again");
    return G_SOURCE_REMOVE;
  }
  service->started_at = g_get_monotonic_time();
  watch(service);
  return G_SOURCE_REMOVE;
}

void on_exit(GObject *source, GAsyncResult *result, gpointer data) {
  auto *process = G_SUBPROCESS(source);
  GError *error = nullptr;
  const bool waited = g_subprocess_wait_finish(process, result, &error);
  if (error) g_error_free(error);
  auto *watch = static_cast<Watch *>(data);
  ServiceProcess *service = watch->service;
  delete watch;
  if (!waited || !service) return; // the shell is quitting and stops the service itself
  service->watch = nullptr;
  if (g_subprocess_get_if_signaled(process))
    std::cerr << "Plumdial's calendar service was ended by signal " << g_subprocess_get_term_sig(process) << "\n";
  else
    std::cerr << "Plumdial's calendar service exited with status " << g_subprocess_get_exit_status(process) << "\n";
  g_object_unref(service->process);
  service->process = nullptr;
  if (g_get_monotonic_time() - service->started_at >= kSteadyMicroseconds) service->restarts = 0;
  if (service->restarts >= kMaxRestarts) {
    give_up(service, "keeps stopping");
    return;
  }
  const guint pause = kFirstPauseMs << service->restarts;
  ++service->restarts;
  service->retry = g_timeout_add(pause, restart_now, service);
}

void watch(ServiceProcess *service) {
  if (!service->cancel) service->cancel = g_cancellable_new();
  service->watch = new Watch{service};
  // GSubprocess already holds the child watch for its process (g_child_watch_add on the
  // GLib worker); waiting on the subprocess is how a second party hears of the exit.
  g_subprocess_wait_async(service->process, service->cancel, on_exit, service->watch);
}

ServiceProcess *spawn_service(Shell &shell, const std::string &host, int port) {
  GSubprocess *process = spawn_process(host, port);
  if (!process) return nullptr;
  auto *service = new ServiceProcess{&shell, host, port, process, nullptr, nullptr, 0, g_get_monotonic_time(), 0};
  watch(service);
  return service;
}

std::string origin_of(const std::string &scheme, const std::string &host, int port) {
  return scheme + "://" + host + ":" + std::to_string(port);
}

} // namespace

ServiceProcess *start_local_service_if_needed(Shell &shell) {
  shell.service_origin = std::string(config::service_origin);
  shell.identity_origin = std::string(config::identity_origin);
  if (config::service_origin != config::embedded_service_origin) return nullptr;
  GUri *uri = g_uri_parse(config::service_origin.data(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return nullptr;
  const std::string scheme = g_uri_get_scheme(uri);
  const std::string host = g_uri_get_host(uri);
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);

  // The identity service is the local service itself unless the build names another.
  const bool identity_follows = config::identity_origin == config::embedded_service_origin;
  const auto use = [&](int chosen) {
    shell.service_origin = origin_of(scheme, host, chosen);
    if (identity_follows) shell.identity_origin = shell.service_origin;
    if (chosen != port)
      std::cerr << "Plumdial found another program at " << config::service_origin << " and uses its own service at "
                << shell.service_origin << "\n";
  };

  const auto key = read_service_key(service_key_path(g_get_user_runtime_dir()));
  for (int candidate = port; candidate <= port + kNearbyPorts && candidate <= 65535; ++candidate) {
    switch (probe(host, candidate, key)) {
    case Probe::ours: use(candidate); return nullptr;
    case Probe::nothing: use(candidate); return spawn_service(shell, host, candidate);
    case Probe::foreign: break;
    }
  }
  const int fallback = free_port(host);
  if (fallback <= 0) {
    std::cerr << "Plumdial found no free port for its calendar service\n";
    return nullptr;
  }
  use(fallback);
  return spawn_service(shell, host, fallback);
}

void stop_local_service(ServiceProcess *service) {
  if (!service) return;
  if (service->retry) g_source_remove(service->retry);
  if (service->watch) service->watch->service = nullptr;
  if (service->cancel) {
    g_cancellable_cancel(service->cancel);
    g_object_unref(service->cancel);
  }
  if (service->process) {
    g_subprocess_send_signal(service->process, SIGTERM);
    // The service finishes in-flight requests and closes its store; give it a moment. GLib
    // reaps the child on its worker thread, after which the identifier reads as null.
    for (int waited = 0; g_subprocess_get_identifier(service->process) && waited < 50; ++waited) g_usleep(100 * 1000);
    if (g_subprocess_get_identifier(service->process)) g_subprocess_force_exit(service->process);
    g_object_unref(service->process);
  }
  delete service;
}

} // namespace plumdial::linux_shell
