/*
 * Picks the default data directory and lets one service at a time hold it. lock_data_dir opens the
 * lock file, or the directory itself where that file can't be opened for writing, and gives the
 * descriptor to a DataDirLock, which keeps the lock until it closes it. The holder leaves its
 * process id in the file, and a refused service reads it for its error message.
 */
#include "app/data_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace plumdial::app {

std::optional<std::filesystem::path> default_data_dir(const char *xdg_data_home, const char *home) {
  if (xdg_data_home && *xdg_data_home) {
    std::filesystem::path base(xdg_data_home);
    if (base.is_absolute()) return base / "plumdial";
  }
  if (home && *home) {
    std::filesystem::path base(home);
    if (base.is_absolute()) return base / ".local" / "share" / "plumdial";
  }
  return std::nullopt;
}

// The source is left with -1, so its destructor doesn't close the descriptor and drop the lock
// early.
DataDirLock::DataDirLock(DataDirLock &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<DataDirLock> lock_data_dir(const std::filesystem::path &dir) {
  const auto file = dir / kLockFileName;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool on_file = fd >= 0;
  // A directory the service may only read still takes a lock on itself; the
  // service then runs read-only and says so.
  if (!on_file && (errno == EROFS || errno == EACCES)) fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{"couldn’t lock " + dir.string() + ": " + std::strerror(errno)};
  // Owned before flock is tried, so each error return below closes the descriptor too.
  DataDirLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return Error{"couldn’t lock " + dir.string() + ": " + std::strerror(errno)};
    std::string holder;
    if (on_file) {
      char text[32] = {};
      const auto n = ::pread(fd, text, sizeof text - 1, 0);
      if (n > 0) holder = std::string(text, static_cast<std::size_t>(n));
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    }
    return Error{"another plumdial-service" + (holder.empty() ? std::string() : " (process " + holder + ")") +
                 " is already using " + dir.string() + ". Stop it first, or choose another --data directory"};
  }
  if (on_file) {
    // Who holds it, for the message above; on a full disk it stays unsaid.
    const auto pid = std::to_string(::getpid()) + "\n";
    // Emptied first: writing "87\n" over "12345\n" would otherwise leave "87\n45\n".
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  }
  return lock;
}

} // namespace plumdial::app
