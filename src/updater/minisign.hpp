#pragma once
// minisign public keys and signatures, verified with libsodium. Only prehashed signatures are
// accepted (algorithm "ED": Ed25519 over the BLAKE2b-512 hash of the file), so an archive of any
// size is hashed as it is read; the global signature binds the trusted comment to the signature,
// so a comment edited after signing is caught too.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace plumdial::updater {

struct UpdateError {
  std::string message;
};

struct PublicKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> key{};
  std::string id_hex() const; // as minisign prints it
};

struct Signature {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Reads a key given as the 152-character base64 form of a two-line minisign public key file, as
// the key file's text itself, or as its bare base64 key line.
Result<PublicKey, UpdateError> parse_public_key(std::string_view text);
// Reads a signature given as the base64 form of a minisign signature file or as its text.
Result<Signature, UpdateError> parse_signature(std::string_view text);

// BLAKE2b-512 of a file's bytes, as minisign hashes them for a prehashed signature.
Result<std::array<unsigned char, 64>, UpdateError> hash_file(const std::string &path);

// Checks `signature` over the file with that hash against whichever of `keys` it names.
Result<void, UpdateError> verify(const Signature &signature, const std::array<unsigned char, 64> &file_hash,
                                 const std::vector<PublicKey> &keys);

} // namespace plumdial::updater
