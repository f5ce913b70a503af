#pragma once
// The stored icon choice: a key file in the user's XDG config directory, which stands in for the
// user defaults of other platforms. Other settings may share the file, so writes keep them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "../lib/result.hpp"

namespace plumdial::app_icon {

inline constexpr const char *settings_group = "Defaults";
inline constexpr const char *icon_key = "plumdial.appIcon.v1";

// $XDG_CONFIG_HOME/plumdial/settings.ini (GLib reads the variable once per process).
std::filesystem::path default_settings_file();

// The raw stored value, or nothing when the file, the group or the key is missing or the file
// cannot be read as a key file. Callers map it with effective_icon_id.
std::optional<std::string> read_stored_icon(const std::filesystem::path &file);

// Why the choice couldn't be stored, for the log.
struct StoreFailure {
  std::string message;
};

// Replaces the file atomically (a crash leaves the old or the new file, never half of one),
// creating its directory if needed.
Result<void, StoreFailure> store_icon(const std::filesystem::path &file, std::string_view id);

} // namespace plumdial::app_icon
