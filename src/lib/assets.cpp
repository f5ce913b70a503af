/*
 * Resolves requests for the embedded web UI. asset_path_for checks a request path and gives it the
 * form in which find_asset compares it with the table, and decompress unpacks the entry found. A
 * refused path, an unknown one and damaged data are reported as nullopt or a null pointer. The
 * content type comes from the extension alone, without a look at the bytes.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace plumdial {

std::optional<std::string> asset_path_for(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") return std::string("/index.html");
  if (request_path.front() != '/') return std::nullopt;
  if (request_path.find_first_of("?#\\") != std::string_view::npos) return std::nullopt;
  // Percent-encoding is never used by the built file names; refusing it keeps "%2e%2e" out.
  if (request_path.find('%') != std::string_view::npos) return std::nullopt;
  std::size_t start = 1;
  // The bound is <= so that a trailing slash gets one more round: in "/assets/" start reaches 8,
  // the path's size, the segment is empty and the path is refused. "/index.html" ends the loop
  // with start at 12, past its size of 11.
  while (start <= request_path.size()) {
    auto end = request_path.find('/', start);
    if (end == std::string_view::npos) end = request_path.size();
    auto segment = request_path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(request_path);
}

// The match is exact and case-sensitive. The pointer refers into the caller's table, so it is
// valid only as long as that table is.
const EmbeddedAsset *find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  auto it = std::find_if(assets.begin(), assets.end(), [&](const EmbeddedAsset &a) { return a.path == path; });
  return it == assets.end() ? nullptr : &*it;
}

std::optional<std::string> decompress(const EmbeddedAsset &asset) {
  std::string out(asset.size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written, so the comparison below
  // also refuses a stream that ends short of the recorded size.
  std::size_t decoded = out.size();
  auto result =
      BrotliDecoderDecompress(asset.compressed.size(), reinterpret_cast<const uint8_t *>(asset.compressed.data()),
                              &decoded, reinterpret_cast<uint8_t *>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  auto dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory: "/a.b/file" has no extension
  // and gets the fallback type.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    auto ext = path.substr(dot);
    for (const auto &[suffix, type] : types)
      if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

} // namespace plumdial
