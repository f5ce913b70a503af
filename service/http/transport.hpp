// The HTTP library's server with our own connection loop.
//
// cpp-httplib 0.11 (Debian 12) reads the request line and headers a byte at a
// time into a growing buffer with no bound, so one endless line can take all
// memory; it cannot close a connection on the server's initiative; and it
// drops bytes a client sent ahead (pipelining). Its per-connection loop is the
// one overridable seam, so this class supplies that loop and the socket
// stream it reads from, and leaves request parsing and routing to the library:
// - the head of each request (request line + headers) is capped;
// - a handler on the serving thread can ask for the connection to close after
//   its answer, for when a request body was left unread;
// - an idle keep-alive connection notices the server stopping within ~0.1 s, so
//   SIGTERM doesn't wait out the keep-alive timeout;
// - each request head must arrive within a time limit, and one address can't
//   hold every worker with connections of its own;
// - the listening socket's queue of connections not yet accepted can be
//   widened (the library listens with a backlog of 5).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include <httplib.h>

namespace plumdial::http {

struct TransportLimits {
  std::size_t max_head_bytes = 64 * 1024;
  // After a response that closes the connection on purpose, unread request
  // bytes are read and dropped for a while before closing: closing with data
  // still queued makes the kernel send a reset, which can destroy the answer
  // before the client has read it.
  std::chrono::milliseconds linger{2000};
  std::size_t linger_bytes = 16 * 1024 * 1024;
  // From a request's first byte to the end of its head. A client that sends
  // its head a byte at a time would otherwise hold a worker for as long as
  // it keeps each byte within the read timeout.
  std::chrono::milliseconds head_timeout{10'000};
  // Connections open at once, as many as the workers can serve. While fewer
  // than `spare_connections` are left, an address that already holds
  // `connections_per_address` is refused: one client opening hundreds can't
  // take the workers other clients need, and a busy server still takes any
  // one client's many parallel requests while it has room for them.
  std::size_t max_connections = 256;
  std::size_t connections_per_address = 64;
  std::size_t spare_connections = 32;
};

class Transport : public httplib::Server {
public:
  explicit Transport(TransportLimits limits);

  // For the request being served on the calling thread: close the connection
  // once its response is written.
  static void close_connection_after_response();
  // For the request being served on the calling thread: its head went past
  // max_head_bytes and reading stopped there.
  static bool head_too_large();

  // After a bind: lets up to `connections` wait to be accepted, so that many
  // clients connecting at once aren't turned away (the kernel drops the
  // handshakes past the backlog and the clients retry a second later, or
  // give up). Answers false when there is no listening socket.
  bool widen_backlog(int connections);

  // Requests begun (their first byte arrived), counted from the start.
  std::uint64_t requests_begun() const { return requests_begun_.load(std::memory_order_relaxed); }

private:
  bool process_and_close_socket(socket_t sock) override;
  bool stopping() const;
  // Counts the connection in for its peer address, or answers false when it
  // is refused (see TransportLimits); leave() counts it out.
  bool admit(const std::string &address);
  void leave(const std::string &address);

  TransportLimits limits_;
  std::mutex connections_mutex_;
  std::unordered_map<std::string, std::size_t> connections_by_address_;
  std::size_t connections_ = 0;
  std::atomic<std::uint64_t> requests_begun_{0};
};

} // namespace plumdial::http
