// Files a user uploads for their events, kept by this service in its data
// folder. A file arrives in chunks, in order, each at the offset the store
// expects next, so an interrupted upload resumes where it stopped. Files are
// named by random ids on disk: the name the user's file had is kept only as
// metadata, never used as part of a path. An upload left unfinished for
// kAbandonedAfter is removed with its bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace plumdial::attachments {

inline constexpr std::uint64_t kMaxFileBytes = 100ull * 1024 * 1024;
inline constexpr std::size_t kMaxChunkBytes = 1024 * 1024;
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxMimeTypeLength = 200;
// Long enough for a laptop closed mid-upload over lunch; short enough that
// forgotten halves don't pile up.
inline constexpr std::chrono::hours kAbandonedAfter{24};

// What a caller did wrong, as a status and one sentence.
struct Refusal {
  int status = 400;
  std::string message;
};

struct FileInfo {
  std::string id;
  std::string owner;
  std::string name;
  std::string mime_type;
  std::uint64_t size = 0;
  std::uint64_t received = 0;
};

// A name the user may give a file: not blank, no separators or control
// characters, nothing a file system reads as a place.
bool acceptable_name(std::string_view name);
// A bare media type (type "/" subtype, token characters only, no parameters).
bool acceptable_mime_type(std::string_view type);
// The stored type when a browser may show it inertly, else application/octet-stream.
std::string served_content_type(std::string_view stored);
// True for the ids this store hands out (32 lower-case hex digits).
bool looks_like_id(std::string_view id);

class AttachmentStore {
public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // `dir` is created (private to the user) on first use.
  explicit AttachmentStore(std::filesystem::path dir, Clock now = std::chrono::system_clock::now);

  // Begins an upload for `owner`; answers its id.
  Result<std::string, Refusal> start(const std::string &owner, std::string_view name, std::uint64_t size,
                                     std::string_view mime_type);
  // Adds the next chunk; answers the upload with its new `received`. Another
  // user's upload answers exactly as a missing one does.
  Result<FileInfo, Refusal> append(const std::string &owner, std::string_view id, std::uint64_t offset,
                                   std::string_view bytes);
  // A finished file of `owner`, with the path of its bytes.
  std::optional<std::pair<FileInfo, std::filesystem::path>> finished(const std::string &owner, std::string_view id);
  // Removes unfinished uploads untouched for kAbandonedAfter; answers how many.
  std::size_t sweep();

private:
  std::filesystem::path meta_path(std::string_view id) const;
  std::filesystem::path part_path(std::string_view id) const;
  std::filesystem::path file_path(std::string_view id) const;
  std::optional<FileInfo> read_meta(std::string_view id) const;
  Result<void> write_meta(const FileInfo &info) const;
  Result<void> ensure_dir() const;

  std::filesystem::path dir_;
  Clock now_;
  std::mutex mutex_;
};

} // namespace plumdial::attachments
