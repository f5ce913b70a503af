// Memory the service gives back. glibc's allocator gives threads that
// allocate at the same moment arenas of their own, up to eight per core, and
// keeps what is freed in each for reuse: after a burst of many clients the
// process stays at its peak long after it went quiet.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace plumdial::app {

// Caps glibc's arenas; call before the first threads start.
void limit_malloc_arenas(int arenas);

// Blocks of at least `bytes` get mappings of their own, which go back whole
// when freed. glibc otherwise raises this bound to the largest block freed so
// far: after the first feed text of some hundred kilobytes, every later one
// lands in an arena, where it and the small blocks around it pin the pages.
void map_large_blocks(std::size_t bytes);

// Heaps grow by at least `bytes` beyond what an allocation needs. glibc's
// step is 128 KiB, each one a system call that changes the thread heap's
// mapping: the first feed after a launch (tens of megabytes of texts) made
// hundreds of them. Untouched pages of the step cost no memory, and a trim
// still gives back everything free.
void grow_heaps_by(std::size_t bytes);

// Hands freed heap memory back to the system once the service has gone quiet
// after being busy: `activity` is a count that moves while work is done, read
// every `period`; when it stands still after moving, the heap is trimmed.
// Trimming never runs during a burst, where it would only be taken again.
class IdleTrimmer {
public:
  // `release` runs first, for caches that can be given back the same way.
  IdleTrimmer(std::function<std::uint64_t()> activity, std::chrono::milliseconds period,
              std::function<void()> release = {});
  ~IdleTrimmer();
  IdleTrimmer(const IdleTrimmer &) = delete;
  IdleTrimmer &operator=(const IdleTrimmer &) = delete;

  // How many times the heap was trimmed.
  std::uint64_t trims() const;

private:
  void watch();

  std::function<std::uint64_t()> activity_;
  std::function<void()> release_;
  std::chrono::milliseconds period_;
  // Read on the constructing thread: what moves from then on is activity.
  std::uint64_t seen_;
  mutable std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::uint64_t trims_ = 0;
  std::thread thread_;
};

} // namespace plumdial::app
