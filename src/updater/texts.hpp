/*
 * Holds the updater's error sentences as compile-time constants that every including file shares.
 * An `UpdateError` carries nothing but its message, so these sentences also serve to tell errors
 * apart: `check` compares against one of them, and the tests compare against many. Use the
 * constant instead of retyping a sentence, as several contain a typographic apostrophe that a
 * plain one would not match.
 */
#pragma once
// Every sentence the updater reports, in one place. The page shows its own fixed messages to the
// user; these say why, in the rejected call and on the standard error stream.
#include <string_view>

namespace plumdial::updater::texts {

inline constexpr std::string_view outside_shell = "Updates require the installed app.";
inline constexpr std::string_view manifest_unreadable = "The update manifest is not valid JSON";
inline constexpr std::string_view manifest_incomplete = "The update manifest lacks a version or a platform entry";
inline constexpr std::string_view no_platform = "The update has no archive for this computer";
inline constexpr std::string_view bad_version = "The update’s version is not a valid version number";
// Works as a signal too: `check` turns an error with exactly this message into "no update". Adding
// detail to the message where it is raised would make an up-to-date program report a failure.
inline constexpr std::string_view not_newer = "The offered version is not newer than the running one";
inline constexpr std::string_view plain_http = "Updates are downloaded over HTTPS only";
inline constexpr std::string_view too_large = "The update is larger than any Plumdial release";
// Ends in a colon and a space because a reason follows it, as in the other sentences that end this
// way. Compare such messages by their beginning, as the download tests do.
inline constexpr std::string_view download_failed = "The update could not be downloaded: ";
inline constexpr std::string_view bad_key = "The update key is not a minisign public key";
inline constexpr std::string_view bad_signature_format = "The update’s signature is not a minisign signature";
inline constexpr std::string_view legacy_signature = "The update’s signature does not cover a hash of the archive";
// Means that no trusted key has the id the signature names. A key that borrows a trusted id gets
// past this and ends in `signature_mismatch`.
inline constexpr std::string_view unknown_key = "The update is signed by a key Plumdial does not trust";
inline constexpr std::string_view signature_mismatch = "The update’s signature does not match the archive";
inline constexpr std::string_view comment_mismatch = "The update’s trusted comment was changed after signing";
inline constexpr std::string_view archive_broken = "The update archive is damaged";
inline constexpr std::string_view archive_unsafe = "The update archive writes outside its folder: ";
inline constexpr std::string_view archive_unsupported = "The update archive holds an entry of an unsupported kind: ";
inline constexpr std::string_view release_missing = "The update archive does not say which version it holds";
inline constexpr std::string_view release_mismatch =
    "The update archive holds another version or platform than offered";
inline constexpr std::string_view install_failed = "The update could not be installed: ";
inline constexpr std::string_view package_managed =
    "This Plumdial was installed by the system’s package manager; it updates through the system’s software updates";
inline constexpr std::string_view not_installed =
    "This Plumdial runs from a build folder; only an installed Plumdial can replace itself";
inline constexpr std::string_view busy = "An update is already being installed";

} // namespace plumdial::updater::texts
