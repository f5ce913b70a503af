// The key behind the health endpoint's proof. It lives in the user's runtime
// directory ($XDG_RUNTIME_DIR, private to the user and emptied at logout),
// else in the user's cache directory, as plumdial/service.key with mode 0600:
// every service this user starts shares it, the user's shell reads it, and
// no other user can.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace plumdial::health {

// $XDG_RUNTIME_DIR/plumdial/service.key, else $XDG_CACHE_HOME/plumdial/…,
// else $HOME/.cache/plumdial/…; relative variables are ignored. Nothing when
// none gives an absolute directory.
std::optional<std::filesystem::path> default_proof_key_file(const char *xdg_runtime_dir, const char *xdg_cache_home,
                                                            const char *home);

// The key in `file`, made (with a private parent directory) when missing.
Result<std::string> load_proof_key(const std::filesystem::path &file);

} // namespace plumdial::health
