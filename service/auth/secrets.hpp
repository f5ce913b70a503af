// The service's two secrets: the key that signs access tokens and the key
// that seals provider tokens at rest. Neither is ever built in. Each comes, in
// this order, from its --…-file option, from its environment variable, or from
// a file in the data directory that the first start creates (mode 0600).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace plumdial::auth {

inline constexpr const char *kJwtSecretEnv = "PLUMDIAL_JWT_SECRET";
inline constexpr const char *kSecretsKeyEnv = "PLUMDIAL_SECRETS_KEY";
inline constexpr const char *kJwtSecretFileName = "jwt-secret";
inline constexpr const char *kSecretsKeyFileName = "secrets.key";
inline constexpr std::size_t kMinJwtSecretBytes = 32;

struct SecretSources {
  std::optional<std::filesystem::path> jwt_secret_file;
  std::optional<std::filesystem::path> secrets_key_file;
  std::optional<std::string> jwt_secret_env;  // the variable's value, when set
  std::optional<std::string> secrets_key_env; // 64 hexadecimal digits
};

struct ServiceSecrets {
  std::string jwt_secret; // at least kMinJwtSecretBytes
  std::string seal_key;   // crypto::kSealKeyBytes raw bytes
};

// The secret kept in `file` (mode 0600), which is `fresh` when the file has
// to be made. Safe against a crash half-way and against two services making
// it at once: both end up with the same secret.
Result<std::string> read_or_create_secret(const std::filesystem::path &file, const std::string &fresh);

Result<ServiceSecrets> load_secrets(const SecretSources &sources, const std::filesystem::path &data_dir);

} // namespace plumdial::auth
