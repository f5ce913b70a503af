/*
 * Obtains the service's two secrets and returns an Error rather than an unusable one. load_secrets
 * picks one source for each secret, reads or generates the text, then checks it, and the first
 * failure ends the load. Configured files and generated ones pass through the same reader, which
 * is stricter about the permissions of the generated ones. New secrets are written aside and
 * flushed before they get their final name, and the directory is synced last.
 */
#include "auth/secrets.hpp"

#include <cerrno>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "auth/crypto.hpp"
#include "common/log.hpp"

namespace plumdial::auth {

namespace {

// Strips line ends and spaces from the end only, so "abc \r\n" becomes "abc" while leading blanks
// stay part of the secret. written_aside ends its file with a newline, which has to come off again
// here.
std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

Result<std::string> read_secret_file(const std::filesystem::path &file, bool must_be_private) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, for configured
  // files as well.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Error{"couldn’t read " + file.string() + ": " + std::strerror(errno)};
  struct stat info {};
  // Checking the open descriptor, not the path, ties the answer to the very file that is read
  // below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error{file.string() + " isn’t a regular file"};
  }
  // The mask covers the group and other bits: 0640 & 077 is 040 and counts as exposed, 0600 gives
  // 0.
  if ((info.st_mode & 077) != 0) {
    if (must_be_private) {
      ::close(fd);
      return Error{file.string() + " can be read by other users; make it private (chmod 600) and restart"};
    }
    log_line("warning: " + file.string() + " can be read by other users");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      return Error{"couldn’t read " + file.string() + ": " + std::strerror(errno)};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Bounds the memory a wrongly chosen file can take: reading ends once more than 64 KiB have
    // arrived.
    if (text.size() > 64 * 1024) break;
  }
  ::close(fd);
  return trim(std::move(text));
}

// Writes `fresh` to a new private file beside `file`, flushed to disk; its
// path, or nothing.
std::optional<std::filesystem::path> written_aside(const std::filesystem::path &file, const std::string &fresh) {
  // The temporary file sits in the same directory because link() and rename() can't cross file
  // systems.
  const auto temp = file.parent_path() / ("." + file.filename().string() + "." + crypto::random_token(8));
  // The mode is given at creation, so the secret is at no moment readable by others, and O_EXCL
  // refuses a name that already exists.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  const std::string line = fresh + "\n";
  // A short write counts as failure, just like a failed flush.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  return temp;
}

// fsync on a file doesn't promise that its directory entry is on disk, so the directory is flushed
// too. This is best effort: a failure isn't reported.
void sync_directory(const std::filesystem::path &dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The secret in `file`, made from `fresh` when there is none. The content is
// written and flushed under another name first and only then linked into
// place, so a crash never leaves an empty or half-written secret that would
// stop every later start; link() refuses an existing name, so two services
// starting at once agree on one secret.
Result<std::string> generated_secret(const std::filesystem::path &file, const std::string &fresh) {
  // The second round serves the loser of a race: link() reports EEXIST, and the next access()
  // finds the winner's file and reads it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::access(file.c_str(), F_OK) == 0) {
      auto existing = read_secret_file(file, true);
      if (!existing || !existing->empty()) return existing;
      // An empty file left by a crash of an older version: nothing can have
      // been signed or sealed with an empty secret, so a new one replaces it.
      log_line("warning: " + file.string() + " was empty; a new secret replaces it");
      auto temp = written_aside(file, fresh);
      if (!temp) return Error{"couldn’t write " + file.string()};
      if (::rename(temp->c_str(), file.c_str()) != 0) {
        ::unlink(temp->c_str());
        return Error{"couldn’t replace " + file.string() + ": " + std::strerror(errno)};
      }
      sync_directory(file.parent_path());
      return fresh;
    }
    auto temp = written_aside(file, fresh);
    if (!temp) return Error{"couldn’t write " + file.string()};
    const int linked = ::link(temp->c_str(), file.c_str());
    // Saved at once because the unlink below may overwrite errno.
    const int link_error = errno;
    ::unlink(temp->c_str());
    if (linked == 0) {
      sync_directory(file.parent_path());
      return fresh;
    }
    if (link_error != EEXIST) return Error{"couldn’t create " + file.string() + ": " + std::strerror(link_error)};
    // Another service made it first: read theirs.
  }
  return read_secret_file(file, true);
}

Result<std::string> check_jwt_secret(std::string secret, const std::string &source) {
  if (secret.size() < kMinJwtSecretBytes) {
    return Error{"the token signing secret from " + source + " is too short: it needs at least " +
                 std::to_string(kMinJwtSecretBytes) + " characters"};
  }
  return secret;
}

// The text must decode to exactly kSealKeyBytes bytes: 64 digits give 32 bytes, while 62 digits
// are refused.
Result<std::string> decode_seal_key(const std::string &text, const std::string &source) {
  auto key = crypto::from_hex(text);
  if (!key || key->size() != crypto::kSealKeyBytes) {
    return Error{"the secrets key from " + source + " must be " + std::to_string(crypto::kSealKeyBytes * 2) +
                 " hexadecimal digits"};
  }
  return *key;
}

} // namespace

// The choice of source is final: a configured file that can't be read is an error, not a reason to
// try the environment variable or to generate a secret.
Result<ServiceSecrets> load_secrets(const SecretSources &sources, const std::filesystem::path &data_dir) {
  ServiceSecrets secrets;

  Result<std::string> jwt = Error{};
  std::string jwt_source;
  if (sources.jwt_secret_file) {
    jwt_source = sources.jwt_secret_file->string();
    jwt = read_secret_file(*sources.jwt_secret_file, false);
  } else if (sources.jwt_secret_env) {
    jwt_source = kJwtSecretEnv;
    jwt = trim(*sources.jwt_secret_env);
  } else {
    const auto file = data_dir / kJwtSecretFileName;
    jwt_source = file.string();
    // The random candidate is drawn on each call but dropped when the file already holds a secret.
    jwt = generated_secret(file, crypto::random_token(48));
  }
  if (!jwt) return jwt.error();
  auto checked = check_jwt_secret(std::move(*jwt), jwt_source);
  if (!checked) return checked.error();
  secrets.jwt_secret = std::move(*checked);

  Result<std::string> key_text = Error{};
  std::string key_source;
  if (sources.secrets_key_file) {
    key_source = sources.secrets_key_file->string();
    key_text = read_secret_file(*sources.secrets_key_file, false);
  } else if (sources.secrets_key_env) {
    key_source = kSecretsKeyEnv;
    key_text = trim(*sources.secrets_key_env);
  } else {
    const auto file = data_dir / kSecretsKeyFileName;
    key_source = file.string();
    key_text = generated_secret(file, crypto::to_hex(crypto::random_bytes(crypto::kSealKeyBytes)));
  }
  if (!key_text) return key_text.error();
  auto key = decode_seal_key(*key_text, key_source);
  if (!key) return key.error();
  secrets.seal_key = std::move(*key);
  return secrets;
}

Result<std::string> read_or_create_secret(const std::filesystem::path &file, const std::string &fresh) {
  return generated_secret(file, fresh);
}

} // namespace plumdial::auth
