/*
 * Parses minisign public keys and signatures and checks a file's hash against them with libsodium.
 * Both parsers accept the file's text or base64 of that text, split it into rows and cut the
 * decoded bytes into fields. A caller hashes the file with hash_file and passes the result, the
 * parsed signature and its accepted keys to verify; parsing alone proves nothing about the file.
 */
#include "minisign.hpp"

#include <cstdio>
#include <memory>
#include <optional>

#include <sodium.h>

#include "texts.hpp"

namespace plumdial::updater {

namespace {

bool sodium_ready() {
  // The local static runs sodium_init once, even with concurrent callers, and keeps the result, so
  // a failure lasts for the whole process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  return std::string(s);
}

std::optional<std::vector<unsigned char>> base64(std::string_view text) {
  std::string clean = trim(text);
  std::vector<unsigned char> out(clean.size());
  size_t length = 0;
  const char *end = nullptr;
  // With `end` given, libsodium stops at the first invalid character and can still return success,
  // so comparing `end` with the end of the text is what rejects trailing junk.
  if (sodium_base642bin(out.data(), out.size(), clean.data(), clean.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != clean.data() + clean.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// Blank lines vanish and a trailing CR is dropped, but spaces stay, because the trusted comment is
// verified byte for byte.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    auto at = text.find('\n');
    auto line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// A minisign file given either as its text or as base64 of that text.
std::string file_text(std::string_view given) {
  std::string text = trim(given);
  if (text.starts_with(kUntrusted)) return text;
  // A bare key line also decodes as base64, but not to this prefix, so it falls through and is
  // returned unchanged.
  if (auto decoded = base64(text)) {
    std::string inner(decoded->begin(), decoded->end());
    if (inner.starts_with(kUntrusted)) return inner;
  }
  return text;
}

} // namespace

std::string PublicKey::id_hex() const {
  // minisign keeps the id little-endian and prints it as a number.
  std::string out;
  char digits[3];
  // Counts down from the last byte; comparing before the decrement ends the loop before a wrapped
  // index is used. Bytes 01 02 03 print as `030201`.
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    out += digits;
  }
  return out;
}

Result<PublicKey, UpdateError> parse_public_key(std::string_view given) {
  if (!sodium_ready()) return UpdateError{std::string(texts::bad_key)};
  auto text = file_text(given);
  auto rows = lines(text);
  std::string key_line = rows.empty() ? std::string() : rows.back();
  if (rows.size() > 2 || (rows.size() == 2 && !rows[0].starts_with(kUntrusted)))
    return UpdateError{std::string(texts::bad_key)};
  auto raw = base64(key_line);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return UpdateError{std::string(texts::bad_key)};
  PublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<Signature, UpdateError> parse_signature(std::string_view given) {
  auto rows = lines(file_text(given));
  const UpdateError malformed{std::string(texts::bad_signature_format)};
  if (rows.size() != 4 || !rows[0].starts_with(kUntrusted) || !rows[2].starts_with(kTrusted)) return malformed;
  auto raw = base64(rows[1]);
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. `ED` marks a
  // signature over the file's hash; `Ed` signs the file itself, which verify cannot check because
  // it receives only the hash.
  if (!raw || raw->size() != 74) return malformed;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd') return UpdateError{std::string(texts::legacy_signature)};
  if ((*raw)[0] != 'E' || (*raw)[1] != 'D') return malformed;
  auto global = base64(rows[3]);
  if (!global || global->size() != 64) return malformed;
  Signature signature;
  std::copy(raw->begin() + 2, raw->begin() + 10, signature.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), signature.signature.begin());
  signature.trusted_comment = rows[2].substr(kTrusted.size());
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

Result<std::array<unsigned char, 64>, UpdateError> hash_file(const std::string &path) {
  if (!sodium_ready()) return UpdateError{std::string(texts::archive_broken)};
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return UpdateError{std::string(texts::archive_broken)};
  crypto_generichash_state state;
  // Unkeyed BLAKE2b with 64 bytes of output, as minisign's `ED` signatures need; the final call
  // must ask for the same length.
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<unsigned char> buffer(1 << 16);
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
    crypto_generichash_update(&state, buffer.data(), got);
  // fread returns 0 both at the end and on an error; without this check a read error would yield
  // the hash of a mere prefix.
  if (std::ferror(file.get())) return UpdateError{std::string(texts::archive_broken)};
  std::array<unsigned char, 64> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

Result<void, UpdateError> verify(const Signature &signature, const std::array<unsigned char, 64> &file_hash,
                                 const std::vector<PublicKey> &keys) {
  if (!sodium_ready()) return UpdateError{std::string(texts::signature_mismatch)};
  const PublicKey *key = nullptr;
  // The id only selects a key; the signature checks below decide. If two keys share an id, the
  // last one is used.
  for (const auto &candidate : keys)
    if (candidate.id == signature.key_id) key = &candidate;
  if (!key) return UpdateError{std::string(texts::unknown_key)};
  if (crypto_sign_verify_detached(signature.signature.data(), file_hash.data(), file_hash.size(), key->key.data()) != 0)
    return UpdateError{std::string(texts::signature_mismatch)};
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // which ties the comment to this file's signature.
  std::vector<unsigned char> bound(signature.signature.begin(), signature.signature.end());
  bound.insert(bound.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), bound.data(), bound.size(), key->key.data()) != 0)
    return UpdateError{std::string(texts::comment_mismatch)};
  return {};
}

} // namespace plumdial::updater
