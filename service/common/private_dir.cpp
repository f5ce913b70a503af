/*
 * Creates a path level by level from the top, then checks that its end is a directory.
 */
#include "common/private_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace plumdial {

Result<void> ensure_private_directory(const std::filesystem::path &dir) {
  std::filesystem::path partial;
  for (const auto &component : dir.lexically_normal()) {
    partial /= component;
    // A trailing slash yields an empty last component; the root needs no creating.
    if (component.empty() || component == "/") continue;
    // EEXIST is also what a plain file gives, hence the stat below.
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return Error{"couldn’t create " + partial.string() + ": " + std::strerror(errno)};
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return Error{"couldn’t use " + dir.string() + ": " + std::strerror(errno)};
  if (!S_ISDIR(info.st_mode)) return Error{dir.string() + " isn’t a directory"};
  return {};
}

} // namespace plumdial
