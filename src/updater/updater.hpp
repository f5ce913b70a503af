#pragma once
// The updater's flow, without the platform: where to look, which keys to trust, checking the
// manifest, and downloading and verifying an archive. Installing is the platform's part.
#include <optional>
#include <string>
#include <vector>

#include "download.hpp"
#include "manifest.hpp"
#include "minisign.hpp"

namespace plumdial::updater {

// The release signing key built into the program (the base64 form of a minisign public key).
extern const std::string_view kBuiltInKey;
inline constexpr long kCheckTimeoutMs = 15000;
inline constexpr long kInstallTimeoutMs = 120000;

struct Settings {
  std::string endpoint;
  std::string running_version;
  std::vector<PublicKey> keys; // the built-in key first; settings may add keys, never remove it
  std::string ca_file;         // empty: the system's certificate authorities
};

// The built-in key plus every key listed, one per line, in `extra_keys_file` (when it exists). A
// line that is not a key is reported in `notes`, as is every key added, so that no added trust
// goes unseen.
Settings load_settings(std::string endpoint, std::string running_version, const std::string &extra_keys_file,
                       std::string ca_file, std::vector<std::string> &notes);

// Nothing when the manifest offers no newer version for this platform.
Result<std::optional<Offer>, UpdateError> check(const Settings &settings);

// Downloads the offer's archive to `path` and verifies it against the trusted keys. On failure the
// file is removed.
Result<void, UpdateError> download_verified(const Settings &settings, const Offer &offer, const std::string &path,
                                            const DownloadEvents &events);

} // namespace plumdial::updater
