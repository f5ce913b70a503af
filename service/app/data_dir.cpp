/*
 * Picks the data directory from two environment values passed in by the caller, and creates a
 * directory path one component at a time so that each new part gets its mode from mkdir itself.
 */
#include "app/data_dir.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

Result<void> ensure_private_directory(const std::filesystem::path &dir) {
  std::filesystem::path partial;
  for (const auto &component : dir.lexically_normal()) {
    partial /= component;
    if (component.empty() || component == "/") continue;
    // EEXIST is accepted for whatever is there, even a file. That shows up at the next mkdir, or
    // in the S_ISDIR check when it is the last component.
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return Error{"couldn’t create " + partial.string() + ": " + std::strerror(errno)};
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return Error{"couldn’t use " + dir.string() + ": " + std::strerror(errno)};
  if (!S_ISDIR(info.st_mode)) return Error{dir.string() + " isn’t a directory"};
  return {};
}

} // namespace plumdial::app
