/*
 * Ties the fetching, manifest and signature code into the updater's flow. `load_settings` gathers
 * the trusted keys, `check` turns the manifest into an offer or nothing, and `download_verified`
 * fetches the offered archive and keeps it only if a trusted key signed it.
 */
#include "updater.hpp"

#include <cstdio>
#include <fstream>

#include "texts.hpp"

namespace plumdial::updater {

const std::string_view kBuiltInKey = PLUMDIAL_UPDATE_PUBLIC_KEY;

Settings load_settings(std::string endpoint, std::string running_version, const std::string &extra_keys_file,
                       std::string ca_file, std::vector<std::string> &notes) {
  Settings settings{std::move(endpoint), std::move(running_version), {}, std::move(ca_file)};
  // A built-in key that can't be read is noted and loading goes on, so `keys` may hold only added
  // keys or be empty.
  if (auto key = parse_public_key(kBuiltInKey))
    settings.keys.push_back(*key);
  else
    notes.push_back("The built-in update key is not a minisign public key");
  if (extra_keys_file.empty()) return settings;
  std::ifstream file(extra_keys_file);
  std::string line;
  // A file that doesn't exist yields no lines, so it adds neither keys nor notes.
  while (std::getline(file, line)) {
    if (line.empty() || line.front() == '#') continue;
    if (auto key = parse_public_key(line)) {
      settings.keys.push_back(*key);
      notes.push_back("Updates signed by the added key " + key->id_hex() + " from " + extra_keys_file +
                      " are trusted too");
    } else {
      notes.push_back("Ignored a line of " + extra_keys_file + " that is not a minisign public key");
    }
  }
  return settings;
}

Result<std::optional<Offer>, UpdateError> check(const Settings &settings) {
  auto text = fetch_text(settings.endpoint, {kMaxManifestBytes, kCheckTimeoutMs, settings.ca_file});
  if (!text) return text.error();
  auto offer = newer_offer(*text, settings.running_version);
  if (!offer) {
    // Being up to date arrives as an error from `newer_offer` and is recognised by its text; it
    // becomes an empty success, while other errors pass through.
    if (offer.error().message == texts::not_newer) return std::optional<Offer>();
    return offer.error();
  }
  return std::optional<Offer>(std::move(*offer));
}

Result<void, UpdateError> download_verified(const Settings &settings, const Offer &offer, const std::string &path,
                                            const DownloadEvents &events) {
  // Used from the download onwards. The earlier returns skip it, since nothing has been written to
  // `path` by then.
  auto removed = [&](UpdateError error) {
    std::remove(path.c_str());
    return error;
  };
  // Read before the download: a malformed signature needs no bytes fetched.
  auto signature = parse_signature(offer.signature);
  if (!signature) return signature.error();
  if (auto current = parse_version(settings.running_version); current && !(*current < offer.parsed))
    return UpdateError{std::string(texts::not_newer)};
  auto fetched = fetch_file(offer.url, path, {kMaxArchiveBytes, kInstallTimeoutMs, settings.ca_file}, events);
  if (!fetched) return removed(fetched.error());
  // Reports the end of the transfer, not of the verification, which can still fail and delete the
  // file.
  if (events.finished) events.finished();
  // Hashes the file as it lies on disk, so what is verified is what a later step will read.
  auto hash = hash_file(path);
  if (!hash) return removed(hash.error());
  if (auto verified = verify(*signature, *hash, settings.keys); !verified) return removed(verified.error());
  return {};
}

} // namespace plumdial::updater
