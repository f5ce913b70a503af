// Where the service keeps its data when --data doesn't say.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.hpp"

namespace plumdial::app {

// $XDG_DATA_HOME/plumdial, else $HOME/.local/share/plumdial. A relative
// XDG_DATA_HOME is ignored, as the XDG base directory rules ask. Nothing when
// neither variable gives an absolute directory.
std::optional<std::filesystem::path> default_data_dir(const char *xdg_data_home, const char *home);

// Creates the directory and any missing parents with mode 0700: the data is
// the user's calendar and credentials. An existing directory is left as it is.
Result<void> ensure_private_directory(const std::filesystem::path &dir);

} // namespace plumdial::app
