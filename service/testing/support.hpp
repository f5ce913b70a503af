// Helpers shared by the service's tests: temporary directories, a real server
// on a loopback port, raw socket exchanges, and a child process running the
// real binary. Every wait has a deadline, so a fault fails a test instead of
// hanging it.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include <httplib.h>

#include "http/router.hpp"
#include "http/server.hpp"

namespace plumdial::testing {

using namespace std::chrono_literals;

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
};

// A real server on 127.0.0.1 with a free port, serving until destroyed.
class RunningServer {
public:
  explicit RunningServer(const http::Router &router, http::ServerConfig config = {});
  ~RunningServer();

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::unique_ptr<httplib::Client> client() const;
  http::Server &server() { return server_; }

private:
  http::Server server_;
  int port_ = 0;
};

// Connects, sends the bytes as they are, and collects what comes back until
// the server closes the connection or `quiet` passes with nothing new.
struct RawReply {
  std::string bytes;
  bool closed_by_server = false;
};
RawReply raw_exchange(int port, std::string_view request, std::chrono::milliseconds quiet = 1500ms);

std::string read_file(const std::filesystem::path &file);

// The real plumdial-service, with standard error captured.
class ServiceProcess {
public:
  // `launcher` runs before the binary and execs it (e.g. prlimit with its
  // options), for a process started under limits of its own.
  ServiceProcess(const std::vector<std::string> &args, const std::map<std::string, std::string> &env_overrides = {},
                 const std::vector<std::string> &launcher = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess &) = delete;
  ServiceProcess &operator=(const ServiceProcess &) = delete;

  // The next line on standard error, without its newline.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Everything written to standard error until the process ends.
  std::string read_rest(std::chrono::milliseconds timeout);
  void send_signal(int signal_number);
  pid_t pid() const { return pid_; }
  // The exit code, or nothing if it didn't exit in time (or died by a signal).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

private:
  pid_t pid_ = -1;
  int stderr_fd_ = -1;
  std::string pending_;
  bool reaped_ = false;
};

} // namespace plumdial::testing
