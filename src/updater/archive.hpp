#pragma once
// The update archive: a gzip-compressed tar of one release's folder, with the release record
// `plumdial-release.json` ({"version", "platform"}) at its top. Every entry is checked before
// anything is written: no absolute path, no `..`, no entry reached through a link, links only
// to places inside the folder, and only files, folders and symbolic links.
#include <functional>
#include <string>
#include <vector>

#include "minisign.hpp"

namespace plumdial::updater {

inline constexpr std::string_view kReleaseRecord = "plumdial-release.json";

struct ArchiveEntry {
  enum class Kind { file, directory, symlink } kind;
  std::string path; // relative, normalised
  std::string link; // symlink target
  unsigned mode = 0644;
  unsigned long long size = 0;
};

struct Release {
  std::string version;
  std::string platform;
};

// Lists and checks the entries without writing anything.
Result<std::vector<ArchiveEntry>, UpdateError> list_archive(const std::string &archive);

// Unpacks into `destination` (an empty folder that exists) after listing and checking everything;
// each file is flushed to disk before this returns, so a later rename publishes complete files.
// `written`, when given, is called after each entry is on disk.
Result<Release, UpdateError> unpack_archive(const std::string &archive, const std::string &destination,
                                            const std::function<void()> &written = {});

} // namespace plumdial::updater
