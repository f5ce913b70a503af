// The editor's file uploads, kept by this service.
//
// POST /api/google/attachments, JSON {accountId, name, size, mimeType}:
//   begins an upload; answers {"upload": "<token>"}.
// POST /api/google/attachments, multipart form {upload, offset, chunk}:
//   the next chunk, at the offset the service reported last (0 first);
//   answers {"offset": n} while bytes are missing, then {"attachment":
//   {fileUrl, title, mimeType}} for the event's `attachments`.
// GET /api/attachments/:id: the finished file, to its owner only, always as
//   a download.
#pragma once

#include <string_view>

#include "attachments/store.hpp"
#include "http/router.hpp"

namespace plumdial::attachments {

inline constexpr std::string_view kUploadPath = "/api/google/attachments";
inline constexpr std::string_view kDownloadPrefix = "/api/attachments/";
// A chunk of kMaxChunkBytes with its form around it.
inline constexpr std::size_t kMaxUploadBody = kMaxChunkBytes + 64 * 1024;

void register_attachment_routes(http::Router &router, AttachmentStore &store);

} // namespace plumdial::attachments
