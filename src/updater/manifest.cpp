/*
 * Turns the manifest's JSON text into an Offer for one platform and compares its version with the
 * running one. newer_offer calls read_manifest first, so a fault in the manifest is reported
 * before any version comparison. The checks run in turn and the first failure returns; invalid
 * JSON comes back as an error value, not an exception.
 */
#include "manifest.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "texts.hpp"

namespace plumdial::updater {

bool is_https(std::string_view url) {
  if (url.size() < 9) return false;
  std::string scheme(url.substr(0, 8));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "https://" && url.find_first_of(" \r\n\t") == std::string_view::npos;
}

Result<Offer, UpdateError> read_manifest(std::string_view json_text, std::string_view platform) {
  auto manifest = nlohmann::json::parse(json_text, nullptr, false);
  if (manifest.is_discarded()) return UpdateError{std::string(texts::manifest_unreadable)};
  const UpdateError incomplete{std::string(texts::manifest_incomplete)};
  // Presence is tested before type, and both before reading: on this non-const object [] would
  // insert a missing key as null, and get would throw on a wrong type.
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string() ||
      !manifest.contains("platforms") || !manifest["platforms"].is_object())
    return incomplete;
  Offer offer;
  offer.version = manifest["version"].get<std::string>();
  auto parsed = parse_version(offer.version);
  if (!parsed) return UpdateError{std::string(texts::bad_version)};
  offer.parsed = *parsed;
  // Notes and date are optional; one that is absent or not a string leaves its field empty.
  if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) offer.notes = *notes;
  if (auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string()) offer.pub_date = *date;
  auto entry = manifest["platforms"].find(std::string(platform));
  if (entry == manifest["platforms"].end()) return UpdateError{std::string(texts::no_platform)};
  if (!entry->is_object() || !entry->contains("url") || !(*entry)["url"].is_string() || !entry->contains("signature") ||
      !(*entry)["signature"].is_string())
    return incomplete;
  offer.url = (*entry)["url"];
  offer.signature = (*entry)["signature"];
  if (!is_https(offer.url)) return UpdateError{std::string(texts::plain_http)};
  return offer;
}

Result<Offer, UpdateError> newer_offer(std::string_view json_text, std::string_view running,
                                       std::string_view platform) {
  auto offer = read_manifest(json_text, platform);
  if (!offer) return offer;
  auto current = parse_version(running);
  if (current && !(*current < offer->parsed)) return UpdateError{std::string(texts::not_newer)};
  return offer;
}

} // namespace plumdial::updater
