// The threads that serve connections. The HTTP library gives each accepted
// connection one job that lasts for the connection's life, keep-alive waits
// included, so a fixed pool of N threads answers only N clients at a time:
// the next client's requests sit in the queue, unread, until some other
// client goes quiet or reaches its request limit — seconds under load.
// This pool keeps `kept` threads and starts another whenever every thread
// is busy, up to `most`; a thread beyond `kept` that stays idle for
// `idle_for` ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <httplib.h>

namespace plumdial::http {

class ConnectionPool final : public httplib::TaskQueue {
public:
  ConnectionPool(std::size_t kept, std::size_t most, std::chrono::milliseconds idle_for);
  ~ConnectionPool() override;
  ConnectionPool(const ConnectionPool &) = delete;
  ConnectionPool &operator=(const ConnectionPool &) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs every job already queued, then waits for all threads to end.
  void shutdown() override;

  // Threads alive now, busy or idle.
  std::size_t threads() const;

private:
  struct State;
  static void serve(const std::shared_ptr<State> &state);
  std::shared_ptr<State> state_;
};

} // namespace plumdial::http
