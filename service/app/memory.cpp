/*
 * Tunes glibc's allocator through mallopt and trims the heap after bursts of work. IdleTrimmer's
 * thread compares the activity count once a period: a change marks the service busy, and the first
 * unchanged look after that trims once. The mutex guards the stop flag and the trim count.
 */
#include "app/memory.hpp"

#include <malloc.h>

namespace plumdial::app {

void limit_malloc_arenas(int arenas) { ::mallopt(M_ARENA_MAX, arenas); }

void map_large_blocks(std::size_t bytes) { ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes)); }

void grow_heaps_by(std::size_t bytes) { ::mallopt(M_TOP_PAD, static_cast<int>(bytes)); }

// thread_ is declared last, so watch() starts with every other member already set.
IdleTrimmer::IdleTrimmer(std::function<std::uint64_t()> activity, std::chrono::milliseconds period,
                         std::function<void()> release)
    : activity_(std::move(activity)), release_(std::move(release)), period_(period), seen_(activity_()),
      thread_([this] { watch(); }) {}

IdleTrimmer::~IdleTrimmer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

std::uint64_t IdleTrimmer::trims() const {
  std::lock_guard lock(mutex_);
  return trims_;
}

void IdleTrimmer::watch() {
  bool busy = false;
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, period_, [this] { return stopping_; })) {
    const auto now = activity_();
    if (now != seen_) {
      seen_ = now;
      busy = true;
      continue;
    }
    if (!busy) continue;
    busy = false;
    // Unlocked, so trims() and the destructor don't wait for the mutex during a slow trim.
    lock.unlock();
    if (release_) release_();
    ::malloc_trim(0);
    lock.lock();
    ++trims_;
  }
}

} // namespace plumdial::app
