/*
 * Chooses where the proof key lives and loads it from there. The path is worked out from the
 * values passed in, without touching the disk; loading prepares the directory first, then reads or
 * creates the file.
 */
#include "health/proof_key.hpp"

#include "auth/secrets.hpp"
#include "common/crypto.hpp"
#include "common/private_dir.hpp"

namespace plumdial::health {

namespace {

std::optional<std::filesystem::path> absolute(const char *value) {
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

} // namespace

std::optional<std::filesystem::path> default_proof_key_file(const char *xdg_runtime_dir, const char *xdg_cache_home,
                                                            const char *home) {
  auto base = absolute(xdg_runtime_dir);
  if (!base) base = absolute(xdg_cache_home);
  if (!base) {
    auto home_dir = absolute(home);
    if (!home_dir) return std::nullopt;
    base = *home_dir / ".cache";
  }
  return *base / "plumdial" / "service.key";
}

Result<std::string> load_proof_key(const std::filesystem::path &file) {
  if (auto made = ensure_private_directory(file.parent_path()); !made) return made.error();
  // The argument is evaluated first, so a fresh 64-digit candidate is generated on every call,
  // even when the file already holds a key.
  return auth::read_or_create_secret(file, crypto::to_hex(crypto::random_bytes(32)));
}

} // namespace plumdial::health
