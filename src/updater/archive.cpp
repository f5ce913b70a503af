/*
 * Reads a gzip-compressed tar archive and unpacks it below a destination folder, returning the
 * version and platform named in its release record. A single walker checks headers, paths and
 * links, then hands each entry with the open stream to a callback. Unpacking walks the archive
 * twice: once only to check it, then again to write, so an archive the walker refuses is turned
 * down before anything reaches the disk. The callback and the walker share the stream position, so
 * each must consume exactly its part of an entry's data.
 */
#include "archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "texts.hpp"

namespace plumdial::updater {

namespace {

// Sizes are checked against this as soon as the header is read, before any data is.
constexpr unsigned long long kMaxEntryBytes = 1ULL << 30;
constexpr size_t kMaxEntries = 20000;

// Owns the stream and closes it on every way out of the walk. `file` is null when opening failed,
// which the walker tests before its first read.
struct Gz {
  gzFile file;
  explicit Gz(const std::string &path) : file(gzopen(path.c_str(), "rb")) {}
  ~Gz() {
    if (file) gzclose(file);
  }
  bool read(void *into, size_t length) {
    auto *out = static_cast<char *>(into);
    while (length > 0) {
      // gzread returns an int, so long reads go in pieces of at most 1 MiB.
      int chunk = static_cast<int>(std::min<size_t>(length, 1 << 20));
      int got = gzread(file, out, static_cast<unsigned>(chunk));
      // Zero means the data ended and a negative value an error; both leave the caller short, so
      // there is no partial success.
      if (got <= 0) return false;
      out += got;
      length -= static_cast<size_t>(got);
    }
    return true;
  }
  // Moves forward by reading, so an archive that ends inside the skipped data fails here.
  bool skip(unsigned long long length) {
    char buffer[8192];
    while (length > 0) {
      size_t chunk = static_cast<size_t>(std::min<unsigned long long>(length, sizeof buffer));
      if (!read(buffer, chunk)) return false;
      length -= chunk;
    }
    return true;
  }
};

// Reads a tar number field: leading spaces, octal digits, then nothing but spaces or NULs.
// `0000644` and a NUL give 420; a field without digits gives no value.
std::optional<unsigned long long> octal(const char *field, size_t length) {
  unsigned long long value = 0;
  size_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  bool any = false;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Tested before multiplying, so the value cannot wrap around: 2^33 is the largest that still
    // takes another digit.
    if (value > (kMaxEntryBytes << 3)) return std::nullopt;
    value = value * 8 + static_cast<unsigned>(field[i] - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  for (; i < length; ++i)
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  return value;
}

// A name that fills its whole field has no closing NUL, so the search for one is bounded by the
// field's width.
std::string field(const char *data, size_t length) { return std::string(data, strnlen(data, length)); }

// Splits into components, refusing what could leave the folder.
std::optional<std::vector<std::string>> components(std::string_view path, bool allow_dots) {
  // Empty parts and `.` are dropped: `./app//run` gives app and run, and `./` gives an empty list,
  // which is not a refusal. Both callers pass false for `allow_dots`, so a `..` part is refused.
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    auto at = path.find('/');
    auto part = path.substr(0, at);
    if (part == "..") {
      if (!allow_dots || parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    if (at == std::string_view::npos) break;
    path.remove_prefix(at + 1);
  }
  return parts;
}

std::string join(const std::vector<std::string> &parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

UpdateError broken() { return UpdateError{std::string(texts::archive_broken)}; }
UpdateError unsafe(const std::string &path) { return UpdateError{std::string(texts::archive_unsafe) + path}; }

// Reads one pax extended header's records for path and linkpath.
void read_pax(const std::string &records, std::string &path, std::string &link) {
  size_t at = 0;
  while (at < records.size()) {
    size_t space = records.find(' ', at);
    if (space == std::string::npos) return;
    size_t length = std::strtoul(records.c_str() + at, nullptr, 10);
    if (length == 0 || at + length > records.size()) return;
    // The length counts its own digits, the space and the closing newline. In `14 path=app/x` plus
    // newline the space is at 2, so 14 - 2 - 2 = 10 characters remain: `path=app/x`.
    std::string record = records.substr(space + 1, at + length - space - 2);
    if (record.starts_with("path=")) path = record.substr(5);
    if (record.starts_with("linkpath=")) link = record.substr(9);
    at += length;
  }
}

// Walks the archive; `on_file` is given each regular file's entry and reads its data from `gz`.
template <class OnEntry>
Result<std::vector<ArchiveEntry>, UpdateError> walk(const std::string &archive, OnEntry on_entry) {
  Gz gz(archive);
  if (!gz.file) return broken();
  std::vector<ArchiveEntry> entries;
  std::set<std::string> links, seen;
  std::string long_path, long_link;
  char header[512];
  for (;;) {
    if (!gz.read(header, sizeof header)) return broken();
    // An all-zero block ends the archive; a stream that runs out before one is refused as broken.
    if (std::all_of(header, header + 512, [](char c) { return c == 0; })) break;
    unsigned sum = 0;
    // The checksum is defined with its own eight bytes, 148 to 155, counted as spaces.
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    auto stored = octal(header + 148, 8);
    auto size = octal(header + 124, 12);
    auto mode = octal(header + 100, 8);
    if (!stored || *stored != sum || !size || *size > kMaxEntryBytes || !mode) return broken();
    const char type = header[156];
    // Data fills whole 512-byte blocks: 700 bytes take up 1024.
    const unsigned long long padded = (*size + 511) / 512 * 512;
    // These carry a long path or link target for the entry that follows, so they are remembered
    // and not handed on. They are read into memory, hence the much smaller limit.
    if (type == 'L' || type == 'K' || type == 'x') {
      if (*size > 65536) return broken();
      std::string data(padded, '\0');
      if (!gz.read(data.data(), data.size())) return broken();
      data.resize(*size);
      if (type == 'L') long_path = field(data.data(), data.size());
      if (type == 'K') long_link = field(data.data(), data.size());
      if (type == 'x') read_pax(data, long_path, long_link);
      continue;
    }
    if (type == 'g') {
      if (!gz.skip(padded)) return broken();
      continue;
    }
    ArchiveEntry entry;
    std::string name = field(header, 100);
    // The ustar format splits a longer path in two, with the leading folders in the prefix field
    // at 345.
    if (std::memcmp(header + 257, "ustar", 5) == 0 && header[345]) name = field(header + 345, 155) + "/" + name;
    entry.path = long_path.empty() ? name : long_path;
    entry.link = long_link.empty() ? field(header + 157, 100) : long_link;
    // A long name holds for one entry only; kept, it would rename the next one too.
    long_path.clear();
    long_link.clear();
    // Keeps at most owner write and read and execute for all, dropping set-user-ID and the like:
    // 0666 becomes 0644 and 04777 becomes 0755.
    entry.mode = static_cast<unsigned>(*mode) & 0755;
    entry.size = *size;
    if (type == '0' || type == '\0' || type == '7')
      entry.kind = ArchiveEntry::Kind::file;
    else if (type == '5')
      entry.kind = ArchiveEntry::Kind::directory;
    else if (type == '2')
      entry.kind = ArchiveEntry::Kind::symlink;
    else
      return UpdateError{std::string(texts::archive_unsupported) + entry.path};
    auto parts = components(entry.path, false);
    if (!parts) return unsafe(entry.path);
    if (parts->empty()) { // the folder itself
      if (!gz.skip(padded)) return broken();
      continue;
    }
    // Nothing may be written through a link: a later entry below a link would land wherever it points.
    for (size_t i = 1; i <= parts->size(); ++i)
      if (links.count(join(*parts, i))) return unsafe(entry.path);
    // From here on the path is in its plain form, so `./app` and `app` meet as the same name in
    // `seen` and `links`.
    entry.path = join(*parts, parts->size());
    // Only a directory may be listed again, which mkdir's EEXIST handling allows for when
    // unpacking.
    if (!seen.insert(entry.path).second && entry.kind != ArchiveEntry::Kind::directory) return unsafe(entry.path);
    if (entry.kind == ArchiveEntry::Kind::symlink) {
      // Resolved from the link's own folder, the target must stay inside, and may not climb.
      if (entry.link.empty() || entry.link.front() == '/' || entry.link.find("..") != std::string::npos)
        return unsafe(entry.path + " -> " + entry.link);
      links.insert(entry.path);
    }
    if (entries.size() >= kMaxEntries) return broken();
    // Called for directories and links too. For a file it must read exactly `entry.size` bytes,
    // and for other kinds none, or the next header would be read from the wrong place.
    if (auto done = on_entry(entry, gz); !done) return done.error();
    // After a 700-byte file, 324 bytes of padding are left to skip.
    const unsigned long long rest = entry.kind == ArchiveEntry::Kind::file ? padded - entry.size : padded;
    if (!gz.skip(rest)) return broken();
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<void, UpdateError> write_file(const std::string &path, unsigned mode, unsigned long long size, Gz &gz) {
  // O_EXCL makes an existing file an error instead of overwriting it, and O_NOFOLLOW refuses a
  // link in its place.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return UpdateError{std::string(texts::install_failed) + std::strerror(errno)};
  std::vector<char> buffer(1 << 16);
  while (size > 0) {
    size_t chunk = static_cast<size_t>(std::min<unsigned long long>(size, buffer.size()));
    if (!gz.read(buffer.data(), chunk)) {
      ::close(fd);
      return broken();
    }
    // write may take fewer bytes than it was given, so it goes on from where it stopped.
    for (size_t done = 0; done < chunk;) {
      ssize_t wrote = ::write(fd, buffer.data() + done, chunk - done);
      if (wrote < 0) {
        // Kept before closing, since close may change errno.
        int error = errno;
        ::close(fd);
        return UpdateError{std::string(texts::install_failed) + std::strerror(error)};
      }
      done += static_cast<size_t>(wrote);
    }
    size -= chunk;
  }
  // The flush result is held so that the descriptor is closed in either case; success means the
  // contents were flushed.
  bool flushed = ::fsync(fd) == 0;
  if (::close(fd) != 0 || !flushed) return UpdateError{std::string(texts::install_failed) + std::strerror(errno)};
  return {};
}

// Flushes the names in a folder, which syncing the files themselves need not do. Best effort:
// failures are not reported.
void sync_directory(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

} // namespace

Result<std::vector<ArchiveEntry>, UpdateError> list_archive(const std::string &archive) {
  return walk(archive, [](const ArchiveEntry &entry, Gz &gz) -> Result<void, UpdateError> {
    if (entry.kind == ArchiveEntry::Kind::file && !gz.skip(entry.size)) return broken();
    return {};
  });
}

Result<Release, UpdateError> unpack_archive(const std::string &archive, const std::string &destination,
                                            const std::function<void()> &written) {
  auto listed = list_archive(archive);
  if (!listed) return listed.error();
  std::string record;
  // Remembers each folder so that mkdir is tried once for it, and doubles as the list to flush at
  // the end. `destination` is not created here and must exist.
  std::set<std::string> directories;
  auto write_entry = [&](const ArchiveEntry &entry, Gz &gz) -> Result<void, UpdateError> {
    const std::string target = destination + "/" + entry.path;
    // Parent folders may be implied by the entries below them.
    auto parts = *components(entry.path, false);
    // Stops before the last part: `app/bin/run` makes app and app/bin.
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string folder = destination + "/" + join(parts, i);
      if (directories.insert(folder).second && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return UpdateError{std::string(texts::install_failed) + std::strerror(errno)};
    }
    switch (entry.kind) {
    case ArchiveEntry::Kind::directory:
      if (directories.insert(target).second && ::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
        return UpdateError{std::string(texts::install_failed) + std::strerror(errno)};
      return {};
    case ArchiveEntry::Kind::symlink:
      if (::symlink(entry.link.c_str(), target.c_str()) != 0)
        return UpdateError{std::string(texts::install_failed) + std::strerror(errno)};
      return {};
    case ArchiveEntry::Kind::file:
      // The release record is written like other files but also kept in memory, to be parsed once
      // the walk is over.
      if (entry.path == kReleaseRecord) {
        if (entry.size > 4096) return broken();
        record.resize(entry.size);
        if (!gz.read(record.data(), record.size())) return broken();
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return UpdateError{std::string(texts::install_failed) + std::strerror(errno)};
        bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) return UpdateError{std::string(texts::install_failed) + std::strerror(errno)};
        return {};
      }
      return write_file(target, entry.mode, entry.size, gz);
    }
    return {};
  };
  auto unpacked = walk(archive, [&](const ArchiveEntry &entry, Gz &gz) -> Result<void, UpdateError> {
    auto done = write_entry(entry, gz);
    // Reports progress after each entry that succeeded, directories and links included; an empty
    // function is allowed.
    if (done && written) written();
    return done;
  });
  if (!unpacked) return unpacked.error();
  // Done after the walk, when every name is in place, so one flush per folder is enough.
  for (const auto &folder : directories) sync_directory(folder);
  sync_directory(destination);
  // With exceptions off, bad JSON gives a discarded value, so an absent or damaged record ends in
  // the same error. The type checks must come before the conversions to string below, which would
  // throw on another type.
  auto parsed = nlohmann::json::parse(record, nullptr, false);
  if (record.empty() || parsed.is_discarded() || !parsed.is_object() || !parsed.contains("version") ||
      !parsed["version"].is_string() || !parsed.contains("platform") || !parsed["platform"].is_string())
    return UpdateError{std::string(texts::release_missing)};
  return Release{parsed["version"], parsed["platform"]};
}

} // namespace plumdial::updater
