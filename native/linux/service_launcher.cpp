// Starts the local calendar service beside the shell when the build points at the
// embedded default origin and nothing answers there yet; stops what it started on quit.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "config.hpp"
#include "shell.hpp"

namespace plumdial::linux_shell {

struct ServiceProcess {
  GSubprocess* process = nullptr;
};

namespace {

enum class Probe { ours, foreign, nothing };

// Asks the origin's health endpoint. A refused connection is "nothing"; anything that
// answers but is not our service is left alone.
Probe probe(const std::string& host, int port) {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 2);
  GError* error = nullptr;
  GSocketConnection* connection = g_socket_client_connect_to_host(client, host.c_str(), port, nullptr, &error);
  g_object_unref(client);
  if (!connection) {
    g_error_free(error);
    return Probe::nothing;
  }
  const std::string request = "GET /health HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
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
  return answer.find("\"service\":\"plumdial\"") != std::string::npos ? Probe::ours : Probe::foreign;
}

std::string sibling_binary(const char* name) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path() / name).string();
}

void die_with_parent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

}  // namespace

ServiceProcess* start_local_service_if_needed() {
  if (config::service_origin != config::embedded_service_origin) return nullptr;
  GUri* uri = g_uri_parse(config::service_origin.data(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return nullptr;
  const std::string host = g_uri_get_host(uri);
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);

  switch (probe(host, port)) {
    case Probe::ours:
      return nullptr;
    case Probe::foreign:
      std::cerr << "Plumdial found another program at " << config::service_origin
                << " and did not start its calendar service\n";
      return nullptr;
    case Probe::nothing:
      break;
  }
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
