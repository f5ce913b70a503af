#pragma once
// The web UI's files, embedded in the executable brotli-compressed.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plumdial {

struct EmbeddedAsset {
  std::string_view path; // "/index.html", "/assets/index-1a2b.js", …
  std::string_view mime_type;
  std::string_view compressed;
  std::size_t size; // decompressed
};

// The table the build generates from the built web UI.
std::span<const EmbeddedAsset> embedded_assets();

// Maps a request path to an asset path: "" and "/" are the entry page; anything that
// tries to leave the asset root, or carries a query or fragment, is not an asset.
std::optional<std::string> asset_path_for(std::string_view request_path);

const EmbeddedAsset *find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// Decompresses an asset; nothing when its data is damaged.
std::optional<std::string> decompress(const EmbeddedAsset &asset);

std::string_view mime_type_for(std::string_view path);

} // namespace plumdial
