#include "http/connection_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace plumdial::http {

// Shared with the threads, which are detached: a thread that ends on its own
// leaves nothing to join, and the state lives until the last one is gone.
struct ConnectionPool::State {
  std::size_t kept;
  std::size_t most;
  std::chrono::milliseconds idle_for;

  mutable std::mutex mutex;
  std::condition_variable work;
  std::condition_variable gone;
  std::deque<std::function<void()>> jobs;
  std::size_t living = 0;
  std::size_t idle = 0;
  bool closing = false;
};

void ConnectionPool::serve(const std::shared_ptr<State> &state) {
  auto &s = *state;
  std::unique_lock lock(s.mutex);
  for (;;) {
    ++s.idle;
    const bool woken = s.work.wait_for(lock, s.idle_for, [&] { return !s.jobs.empty() || s.closing; });
    --s.idle;
    if (s.jobs.empty()) {
      if (s.closing || (!woken && s.living > s.kept)) break;
      continue;
    }
    auto job = std::move(s.jobs.front());
    s.jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr; // whatever the job holds goes before the lock is taken again
    lock.lock();
  }
  --s.living;
  s.gone.notify_all();
}

ConnectionPool::ConnectionPool(std::size_t kept, std::size_t most, std::chrono::milliseconds idle_for)
    : state_(std::make_shared<State>()) {
  state_->most = std::max<std::size_t>(most, 1);
  state_->kept = std::min(kept, state_->most);
  state_->idle_for = idle_for;
  std::lock_guard lock(state_->mutex);
  for (std::size_t i = 0; i < state_->kept; ++i) {
    ++state_->living;
    std::thread(serve, state_).detach();
  }
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> job) {
  auto &s = *state_;
  std::lock_guard lock(s.mutex);
  s.jobs.push_back(std::move(job));
  // Each idle thread takes one queued job; more jobs than idle threads mean
  // a connection would wait for a stranger's to end.
  if (s.jobs.size() > s.idle && s.living < s.most && !s.closing) {
    ++s.living;
    std::thread(serve, state_).detach();
  }
  s.work.notify_one();
}

void ConnectionPool::shutdown() {
  auto &s = *state_;
  std::unique_lock lock(s.mutex);
  s.closing = true;
  s.work.notify_all();
  s.gone.wait(lock, [&] { return s.living == 0; });
}

std::size_t ConnectionPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->living;
}

} // namespace plumdial::http
