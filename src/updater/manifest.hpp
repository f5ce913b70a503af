#pragma once
// The update manifest: a static JSON file naming the newest version, its notes, and per platform
// where its archive is and the archive's signature. The manifest itself carries no signature, so
// nothing in it is trusted beyond choosing what to download: the archive's signature and the
// release record inside the verified archive decide.
#include <cstdint>
#include <string>
#include <string_view>

#include "minisign.hpp"
#include "version.hpp"

namespace plumdial::updater {

// This build's platform key in the manifest.
inline constexpr std::string_view kPlatform = "linux-x86_64";
// No release comes near this; a larger download is refused while it arrives.
inline constexpr std::int64_t kMaxArchiveBytes = 512LL * 1024 * 1024;
inline constexpr std::int64_t kMaxManifestBytes = 1024 * 1024;

struct Offer {
  std::string version;
  Version parsed;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};

// Reads the manifest and picks this platform's entry. Fails on invalid JSON, a missing field, a
// missing platform, or an archive URL that is not HTTPS.
Result<Offer, UpdateError> read_manifest(std::string_view json_text, std::string_view platform = kPlatform);

// The offer if it is newer than `running`; an equal or lower version is refused, never installed.
Result<Offer, UpdateError> newer_offer(std::string_view json_text, std::string_view running,
                                       std::string_view platform = kPlatform);

bool is_https(std::string_view url);

} // namespace plumdial::updater
