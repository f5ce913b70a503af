/*
 * Serves one accepted connection from admission to close. process_and_close_socket counts the
 * peer's address in, then runs requests one after another through a buffered stream that limits
 * the size and time of each head, and at the end closes the socket and counts the address out.
 * Flags about the current request live in a thread-local that the stream and the static calls set
 * and the loop reads once process_request returns, so they work only on the serving thread.
 * start_request must come before each process_request, since it sets the head's deadline.
 * Connection counts are shared between threads under a mutex.
 */
#include "http/transport.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "http/error_texts.hpp"
#include "http/request.hpp"

namespace plumdial::http {

namespace {

// The state of the request the current worker thread is serving.
struct ServingState {
  bool close_requested = false;
  bool head_too_large = false;
};
thread_local ServingState serving;

using Clock = std::chrono::steady_clock;

// poll() takes an int and waits forever on a negative one, so the value is held between 0 and
// 1,000,000 ms.
int to_poll_timeout(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::clamp<long long>(timeout.count(), 0, 1'000'000));
}

// 1 ready, 0 timed out, -1 error.
int wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd entry{fd, events, 0};
  // Fixed once, so a signal doesn't restart the wait: 500 ms interrupted after 200 polls again for
  // about 300.
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    int ready = ::poll(&entry, 1, to_poll_timeout(std::max(left, std::chrono::milliseconds(0))));
    // Ready also covers a hang-up or socket error; the recv or send that follows reports which.
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

// Numeric flags keep this from doing a DNS lookup. On failure ip and port keep the caller's
// values.
void describe(const sockaddr_storage &address, socklen_t length, std::string &ip, int &port) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

// A buffered socket stream. The library reads the request head one byte per
// call; a run of single-byte reads longer than the head limit is refused.
// Body reads ask for many bytes at once and end such a run, so the limit
// covers each head and each chunk-size line, not the body.
class ConnectionStream final : public httplib::Stream {
public:
  ConnectionStream(int fd, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout,
                   std::size_t max_head_bytes, std::chrono::milliseconds head_timeout)
      : fd_(fd), read_timeout_(read_timeout), write_timeout_(write_timeout), max_head_bytes_(max_head_bytes),
        head_timeout_(head_timeout) {}

  using httplib::Stream::write;

  bool is_readable() const override { return buffered() > 0 || wait_for(fd_, POLLIN, read_timeout_) > 0; }

  bool is_writable() const override { return wait_for(fd_, POLLOUT, write_timeout_) > 0; }

  ssize_t read(char *ptr, size_t size) override {
    if (size == 0) return 0;
    if (size == 1) {
      // With a limit of 65,536 the 65,536th single-byte read still passes and the next one fails,
      // before its byte is taken from the buffer.
      if (++single_byte_run_ > max_head_bytes_) {
        serving.head_too_large = true;
        return -1;
      }
      reading_head_ = true;
    } else {
      single_byte_run_ = 0;
      reading_head_ = false;
    }
    if (buffered() == 0) {
      // With the buffer empty, a read of 16 KiB or more goes straight into the caller's memory.
      // Smaller ones fill the buffer first, so byte-by-byte head parsing doesn't cost a system
      // call per byte.
      if (size >= buffer_.size()) return receive(ptr, size);
      ssize_t n = receive(buffer_.data(), buffer_.size());
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    // May return less than asked: with 300 bytes buffered, a read of 1000 gets 300 and the caller
    // must read again.
    std::size_t n = std::min(size, buffered());
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  // Makes one successful send at most, so the result can be less than size. MSG_NOSIGNAL turns a
  // vanished peer into an error return instead of a SIGPIPE that would end the process.
  ssize_t write(const char *ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  void get_remote_ip_and_port(std::string &ip, int &port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
      describe(address, length, ip, port);
    }
  }

  void get_local_ip_and_port(std::string &ip, int &port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
      describe(address, length, ip, port);
    }
  }

  socket_t socket() const override { return fd_; }

  std::size_t buffered() const { return end_ - begin_; }

  // Leaves the buffer alone: it may already hold the start of this request, sent ahead with the
  // previous one.
  void start_request() {
    single_byte_run_ = 0;
    head_deadline_ = Clock::now() + head_timeout_;
  }

private:
  ssize_t receive(char *ptr, std::size_t size) {
    auto timeout = read_timeout_;
    if (reading_head_) {
      // The head's time runs out however steadily its bytes trickle in.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(head_deadline_ - Clock::now());
      // Checked only when the buffer has run dry, so bytes already received are still parsed after
      // the deadline.
      if (left.count() <= 0) return -1;
      timeout = std::min(timeout, left);
    }
    if (wait_for(fd_, POLLIN, timeout) <= 0) return -1;
    for (;;) {
      ssize_t n = ::recv(fd_, ptr, size, 0);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  int fd_;
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds write_timeout_;
  std::size_t max_head_bytes_;
  std::chrono::milliseconds head_timeout_;
  std::size_t single_byte_run_ = 0;
  bool reading_head_ = false;
  Clock::time_point head_deadline_{};
  std::array<char, 16 * 1024> buffer_{};
  // Bytes from begin_ up to end_ are received but not yet handed out; begin_ <= end_ holds
  // throughout, and equal means empty.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

std::chrono::milliseconds to_millis(time_t seconds, time_t microseconds) {
  return std::chrono::milliseconds(seconds * 1000 + microseconds / 1000);
}

// The library never got to answer: the request line alone overran the limit.
void answer_head_too_large(ConnectionStream &stream) {
  auto response = error_response(431, texts::kHeadersTooLarge);
  std::string head = "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: " + response.content_type +
                     "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
  stream.write(head);
  stream.write(response.body);
}

// A connection refused before anything was read: answered at once, so the
// client learns why, and closed without waiting for what it sends.
void answer_too_many(int sock) {
  auto response = error_response(503, texts::kTooManyConnections);
  std::string text = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + response.content_type +
                     "\r\nContent-Length: " + std::to_string(response.body.size()) +
                     "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + response.body;
  (void)::send(sock, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(sock, SHUT_WR);
  // What already arrived is dropped, so closing doesn't reset the answer away.
  std::array<char, 4096> sink;
  // Doesn't block: the loop ends as soon as nothing is queued, or at the peer's close.
  while (::recv(sock, sink.data(), sink.size(), MSG_DONTWAIT) > 0) {}
}

// Leaves the port out, so connections from one host share a key. If the lookup fails the key is
// empty, and such connections are counted together.
std::string peer_address(int sock) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  std::string ip;
  int port = 0;
  if (::getpeername(sock, reinterpret_cast<sockaddr *>(&address), &length) == 0) describe(address, length, ip, port);
  return ip;
}

} // namespace

Transport::Transport(TransportLimits limits) : limits_(limits) {}

void Transport::close_connection_after_response() { serving.close_requested = true; }

bool Transport::head_too_large() { return serving.head_too_large; }

bool Transport::stopping() const { return svr_sock_ == INVALID_SOCKET; }

// listen() on a socket that already listens sets its backlog anew.
bool Transport::widen_backlog(int connections) {
  return svr_sock_ != INVALID_SOCKET && ::listen(svr_sock_, connections) == 0;
}

// With the default limits, an address holding 64 is refused once 224 connections are open (32
// left) but admitted at 223. An address below its 64 gets in even with none left, so connections_
// can pass max_connections; the comparison on `left` keeps the unsigned subtraction from wrapping.
bool Transport::admit(const std::string &address) {
  std::lock_guard lock(connections_mutex_);
  auto &held = connections_by_address_[address];
  const std::size_t left = limits_.max_connections > connections_ ? limits_.max_connections - connections_ : 0;
  if (held >= limits_.connections_per_address && left <= limits_.spare_connections) {
    if (held == 0) connections_by_address_.erase(address);
    return false;
  }
  ++held;
  ++connections_;
  return true;
}

// Call once for each admit() that returned true, with the same string. Entries that reach zero are
// erased, so the map holds only addresses with open connections.
void Transport::leave(const std::string &address) {
  std::lock_guard lock(connections_mutex_);
  auto found = connections_by_address_.find(address);
  if (found != connections_by_address_.end() && --found->second == 0) connections_by_address_.erase(found);
  --connections_;
}

bool Transport::process_and_close_socket(socket_t sock) {
  // Looked up once and kept, because getpeername can fail after the peer has gone and leave()
  // needs the same key.
  const auto address = peer_address(sock);
  if (!admit(address)) {
    answer_too_many(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return false;
  }
  // The destructor counts the connection out on every way out, exceptions included. On a normal
  // return that is after the close, so a lingering connection still holds its place.
  struct Leave {
    Transport &transport;
    const std::string &address;
    ~Leave() { transport.leave(address); }
  } counted{*this, address};

  ConnectionStream stream(sock, to_millis(read_timeout_sec_, read_timeout_usec_),
                          to_millis(write_timeout_sec_, write_timeout_usec_), limits_.max_head_bytes,
                          limits_.head_timeout);
  const auto keep_alive = std::chrono::seconds(keep_alive_timeout_sec_);

  // Waits for the first byte of the next request, giving up when the client
  // stays idle past the keep-alive timeout or the server stops.
  auto next_request_arrives = [&] {
    if (stream.buffered() > 0) return true;
    auto deadline = Clock::now() + keep_alive;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      // Waits in slices of at most 100 ms so that stopping() is looked at between them.
      int ready = wait_for(sock, POLLIN, std::min(left, std::chrono::milliseconds(100)));
      if (ready != 0) return ready > 0;
      if (stopping()) return false;
    }
  };

  bool ok = false;
  bool linger = false;
  for (std::size_t remaining = keep_alive_max_count_; remaining > 0; --remaining) {
    if (!next_request_arrives()) break;
    // Worker threads serve many requests; a flag left from an earlier one would close this
    // connection.
    serving = {};
    stream.start_request();
    requests_begun_.fetch_add(1, std::memory_order_relaxed);
    bool client_closes = false;
    ok = process_request(stream, /*close_connection=*/remaining == 1 || stopping(), client_closes, nullptr);
    // Only after a failure: when process_request succeeded, a second response would follow the
    // library's own.
    if (!ok && serving.head_too_large) answer_head_too_large(stream);
    if (serving.close_requested || serving.head_too_large) {
      linger = true;
      break;
    }
    if (!ok || client_closes || stopping()) break;
  }
  serving = {};

  if (linger) {
    ::shutdown(sock, SHUT_WR);
    std::array<char, 16 * 1024> sink;
    std::size_t drained = 0;
    auto deadline = Clock::now() + limits_.linger;
    // Ends at whichever comes first: the byte budget, the deadline, the peer's close or an error.
    // The budget is checked before each read, so the total can pass it by less than one 16 KiB
    // sink.
    while (drained < limits_.linger_bytes) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || wait_for(sock, POLLIN, left) <= 0) break;
      ssize_t n = ::recv(sock, sink.data(), sink.size(), 0);
      if (n <= 0) break;
      drained += static_cast<std::size_t>(n);
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

} // namespace plumdial::http
