// Where the service keeps its data when --data doesn't say, and the lock
// that keeps it to one service. The directory is made private with
// ensure_private_directory (common/private_dir.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/private_dir.hpp"
#include "common/result.hpp"

namespace plumdial::app {

// $XDG_DATA_HOME/plumdial, else $HOME/.local/share/plumdial. A relative
// XDG_DATA_HOME is ignored, as the XDG base directory rules ask. Nothing when
// neither variable gives an absolute directory.
std::optional<std::filesystem::path> default_data_dir(const char *xdg_data_home, const char *home);

inline constexpr std::string_view kLockFileName = "plumdial-service.lock";

// Held while a service uses a data directory. Two services on one directory
// would each keep sessions, caches and syncs the other doesn't know about,
// so the second is refused. The lock is the kernel's (flock), so it goes
// with the process however it ends, kill -9 included.
class DataDirLock {
public:
  DataDirLock(DataDirLock &&other) noexcept;
  DataDirLock &operator=(DataDirLock &&) = delete;
  DataDirLock(const DataDirLock &) = delete;
  DataDirLock &operator=(const DataDirLock &) = delete;
  ~DataDirLock();

private:
  friend Result<DataDirLock> lock_data_dir(const std::filesystem::path &dir);
  explicit DataDirLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the directory's lock, or says which process holds it.
Result<DataDirLock> lock_data_dir(const std::filesystem::path &dir);

} // namespace plumdial::app
