// The service's HTTP front: listens, enforces the limits and origin rules that
// hold for every endpoint, and hands each request to the Router.
//
// Before a handler runs, the front has already answered for it:
// - broken framing (a bad or conflicting Content-Length, an unknown
//   Transfer-Encoding, a body on a method that takes none) → 400, and the
//   connection closes because its byte stream can no longer be trusted;
// - a foreign Host on a loopback listener, or an Origin that isn't allowed →
//   403; CORS preflights → 204 or 403;
// - a body over max_body_bytes (or its path's own bound), declared or
//   chunked → 413;
// - a request head over 64 KiB → 431; one not in within head_timeout → closed;
// - an address over its share of connections while workers run short → 503.
// Every error answer is {"error": "<sentence>"} as application/json, whoever
// produced the status.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "http/router.hpp"

namespace plumdial::http {

// A path whose bodies may exceed max_body_bytes (an uploaded file), and the
// sentence a body over its own bound is refused with.
struct LargeBodyPath {
  std::string path;
  std::size_t max_body_bytes = 0;
  std::string too_large;
};

struct ServerConfig {
  std::size_t max_body_bytes = 1024 * 1024;
  std::vector<LargeBodyPath> large_body_paths = {};
  // Allowed in addition to the built-in origins and the service's own.
  std::vector<std::string> extra_origins;
  // Each open connection holds a worker for its life, idle keep-alive time
  // included: a browser alone keeps up to six per origin. worker_threads stay
  // ready; another starts whenever all are busy, up to max_worker_threads, and
  // ends after worker_idle_time without a connection. Beyond the maximum a
  // connection waits for one of the others to end.
  std::size_t worker_threads = 8;
  std::size_t max_worker_threads = 256;
  std::chrono::milliseconds worker_idle_time{30'000};
  std::size_t keep_alive_max_requests = 100;
  std::chrono::seconds keep_alive_timeout{2};
  std::size_t max_head_bytes = 64 * 1024;
  // A request's head (request line and headers) must arrive within this time
  // of its first byte, so a client trickling it in can't keep a worker.
  std::chrono::milliseconds head_timeout{10'000};
  // While fewer than spare_connections workers are left, an address holding
  // connections_per_address already is refused with 503: one client can't
  // take the workers every other client needs. The app's own parallel
  // requests from loopback stay far below it.
  std::size_t connections_per_address = 64;
  std::size_t spare_connections = 32;
};

class Server {
public:
  Server(const Router &router, ServerConfig config);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Binds and listens; port 0 picks a free port. Returns the bound port, or
  // the reason it couldn't ("Address already in use").
  Result<int> bind(const std::string &host, int port);

  // Serves on a background thread until stop(). on_exit runs on that thread
  // when serving ends, for any reason.
  Result<void> start(std::function<void()> on_exit = {});

  // Stops accepting, lets requests in flight finish, and waits for the
  // workers. Safe to call more than once.
  void stop();

  // True while serving and stop() hasn't been called.
  bool running() const;

  // Requests begun since the start: whether the server has been busy lately.
  std::uint64_t requests_begun() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace plumdial::http
