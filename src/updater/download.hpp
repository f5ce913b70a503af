#pragma once
// HTTPS downloads for the updater, with libcurl: HTTPS only (redirects too), the certificate and
// host name always checked, the size bounded while the bytes arrive.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "minisign.hpp"

namespace plumdial::updater {

struct DownloadEvents {
  // Once, when the answer's headers are in: its total length when the server gave one.
  std::function<void(std::optional<std::int64_t> content_length)> started;
  std::function<void(std::int64_t chunk_length)> progress;
  // Every byte is in; what follows is checking and installing.
  std::function<void()> finished;
};

struct DownloadOptions {
  std::int64_t max_bytes = 0;
  long timeout_ms = 0;
  // A certificate authority to trust instead of the system's, for a deployment with its own.
  std::string ca_file;
};

Result<std::string, UpdateError> fetch_text(const std::string &url, const DownloadOptions &options);
// Writes to `path` (created or truncated) and flushes it to disk.
Result<void, UpdateError> fetch_file(const std::string &url, const std::string &path, const DownloadOptions &options,
                                     const DownloadEvents &events);

} // namespace plumdial::updater
