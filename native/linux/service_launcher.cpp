// Finds this user's own calendar service, or starts one beside the shell, when the build
// points at the embedded default origin; stops what it started on quit.
//
// The default port is only a meeting place: whatever answers there must prove that it
// runs for this user (a fresh challenge answered under the key in the user's runtime
// directory) before the page may talk to it. When the port is taken by anything else —
// another user's service on a shared machine, or a program squatting it — the shell
// starts its own service on the next free port and hands that origin to the page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "config.hpp"
#include "service_proof.hpp"
#include "shell.hpp"

namespace plumdial::linux_shell {

struct ServiceProcess {
  GSubprocess* process = nullptr;
};

namespace {

// Ports tried after the default one, so a squatted default still gives the same origin
// from one launch to the next (links in mails keep working) while it lasts.
constexpr int kNearbyPorts = 8;

enum class Probe { ours, foreign, nothing };

// Asks the port's health endpoint with a fresh challenge. A refused connection is
// "nothing"; anything that answers without proving itself is "foreign" and left alone.
Probe probe(const std::string& host, int port, const std::optional<std::string>& key) {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 2);
  GError* error = nullptr;
  GSocketConnection* connection = g_socket_client_connect_to_host(client, host.c_str(), port, nullptr, &error);
  g_object_unref(client);
  if (!connection) {
    g_error_free(error);
    return Probe::nothing;
  }
  const std::string challenge = new_challenge();
  const std::string request = "GET /health?challenge=" + challenge + " HTTP/1.0\r\nHost: " + host + ":" +
                              std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  std::string answer;
  if (g_output_stream_write_all(out, request.data(), request.size(), nullptr, nullptr, nullptr)) {
    char buffer[4096];
    gssize n;
    while (answer.size() < 65536 && (n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr)) > 0)
      answer.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(connection);
  const auto body = ok_body(answer);
  return body && proves_own_service(*body, key, challenge) ? Probe::ours : Probe::foreign;
}

// A port the kernel has free right now. The service binds it a moment later; should
// something take it in between, the service says so and exits.
int free_port(const std::string& host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

std::string sibling_binary(const char* name) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path() / name).string();
}

void die_with_parent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

ServiceProcess* spawn_service(const std::string& host, int port) {
  const std::string binary = sibling_binary("plumdial-service");
  if (binary.empty() || access(binary.c_str(), X_OK) != 0) {
    std::cerr << "Plumdial could not find its calendar service beside the app\n";
    return nullptr;
  }
  const std::string listen = host + ":" + std::to_string(port);
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_set_child_setup(launcher, die_with_parent, nullptr, nullptr);
  GError* error = nullptr;
  GSubprocess* process =
      g_subprocess_launcher_spawn(launcher, &error, binary.c_str(), "--listen", listen.c_str(), nullptr);
  g_object_unref(launcher);
  if (!process) {
    std::cerr << "Plumdial could not start its calendar service: " << error->message << "\n";
    g_error_free(error);
    return nullptr;
  }
  return new ServiceProcess{process};
}

std::string origin_of(const std::string& scheme, const std::string& host, int port) {
  return scheme + "://" + host + ":" + std::to_string(port);
}

}  // namespace

ServiceProcess* start_local_service_if_needed(Shell& shell) {
  shell.service_origin = std::string(config::service_origin);
  shell.identity_origin = std::string(config::identity_origin);
  if (config::service_origin != config::embedded_service_origin) return nullptr;
  GUri* uri = g_uri_parse(config::service_origin.data(), G_URI_FLAGS_NONE, nullptr);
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
      case Probe::ours:
        use(candidate);
        return nullptr;
      case Probe::nothing:
        use(candidate);
        return spawn_service(host, candidate);
      case Probe::foreign:
        break;
    }
  }
  const int fallback = free_port(host);
  if (fallback <= 0) {
    std::cerr << "Plumdial found no free port for its calendar service\n";
    return nullptr;
  }
  use(fallback);
  return spawn_service(host, fallback);
}

void stop_local_service(ServiceProcess* service) {
  if (!service) return;
  g_subprocess_send_signal(service->process, SIGTERM);
  // The service finishes in-flight requests and closes its store; give it a moment. GLib
  // reaps the child on its worker thread, after which the identifier reads as null.
  for (int waited = 0; g_subprocess_get_identifier(service->process) && waited < 50; ++waited) g_usleep(100 * 1000);
  if (g_subprocess_get_identifier(service->process)) g_subprocess_force_exit(service->process);
  g_object_unref(service->process);
  delete service;
}

}  // namespace plumdial::linux_shell
