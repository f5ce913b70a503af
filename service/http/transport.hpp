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
// - the listening socket's queue of connections not yet accepted can be
//   widened (the library listens with a backlog of 5).
#pragma once

#include <chrono>
#include <cstddef>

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

private:
  bool process_and_close_socket(socket_t sock) override;
  bool stopping() const;

  TransportLimits limits_;
};

} // namespace plumdial::http
