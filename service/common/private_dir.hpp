// Directories only their user may enter: the data directory, the mail
// folder and the health key's folder all hold the user's calendar or secrets.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace plumdial {

// Creates the directory and any missing parents with mode 0700. An existing
// directory is left as it is.
Result<void> ensure_private_directory(const std::filesystem::path &dir);

} // namespace plumdial
