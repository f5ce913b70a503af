/*
 * Wraps libsodium's C calls, which fill buffers the caller has sized, in functions that take views
 * and return strings. A result string is first allocated at the size the call needs, then filled
 * through its data pointer and, where that size was an upper bound or counted a NUL, cut to what
 * was written. Tokens, UUIDs and sealed boxes are built from the random source and the encoders,
 * and unseal decodes before it decrypts. Failures to decode or decrypt come back as nullopt.
 */
#include "common/crypto.hpp"

#include <sodium.h>

namespace plumdial::crypto {

// sodium_init gives 0 the first time and 1 when already initialised, so a repeated call counts as
// success too.
bool initialise() { return sodium_init() >= 0; }

std::string base64url(std::string_view bytes) {
  const auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The reported size counts a terminating NUL: 3 bytes need 5, and the resize below leaves the 4
  // characters.
  std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                    variant);
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  const char *end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success, so only the comparison with the text's end rejects trailing junk.
  if (sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string to_hex(std::string_view bytes) {
  // Two digits per byte plus the NUL that sodium_bin2hex writes, which pop_back drops again.
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  text.pop_back();
  return text;
}

std::optional<std::string> from_hex(std::string_view text) {
  std::string bytes(text.size() / 2 + 1, '\0');
  std::size_t length = 0;
  const char *end = nullptr;
  // As in base64url_decode, the end must be reached; an odd number of digits fails as well.
  if (sodium_hex2bin(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                     &length, &end) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string random_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  randombytes_buf(bytes.data(), n);
  return bytes;
}

std::string random_token(std::size_t bytes) { return base64url(random_bytes(bytes)); }

std::string random_uuid() {
  auto bytes = random_bytes(16);
  // The high nibble becomes the version, 4 (0xab turns into 0x4b); the next line sets the top two
  // bits to the variant, 10 (0xff turns into 0xbf).
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
  auto hex = to_hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string sha256(std::string_view data) {
  std::string digest(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char *>(digest.data()),
                     reinterpret_cast<const unsigned char *>(data.data()), data.size());
  return digest;
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  // The multi-part calls accept a key of any length, where the one-shot function expects exactly
  // 32 bytes.
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(message.data()), message.size());
  std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char *>(mac.data()));
  // The state is derived from the key, so it is wiped before the stack is reused.
  sodium_memzero(&state, sizeof state);
  return mac;
}

std::string seal(std::string_view key, std::string_view plaintext) {
  // Nonce (24 bytes), MAC (16), then ciphertext as long as the plaintext: 5 bytes make a box of
  // 45, or 60 characters once encoded.
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plaintext.size(), '\0');
  auto *nonce = reinterpret_cast<unsigned char *>(box.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plaintext.data()),
                        plaintext.size(), nonce, reinterpret_cast<const unsigned char *>(key.data()));
  return base64url(box);
}

std::optional<std::string> unseal(std::string_view key, std::string_view sealed) {
  auto box = base64url_decode(sealed);
  // The length check must precede the subtractions below, which would wrap around on a shorter
  // box.
  if (key.size() != crypto_secretbox_KEYBYTES || !box ||
      box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  const auto *nonce = reinterpret_cast<const unsigned char *>(box->data());
  const auto cipher_size = box->size() - crypto_secretbox_NONCEBYTES;
  std::string plaintext(cipher_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plaintext.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, cipher_size, nonce,
                                 reinterpret_cast<const unsigned char *>(key.data())) != 0) {
    return std::nullopt;
  }
  return plaintext;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // An empty view may hold a null pointer, so it never reaches sodium_memcmp.
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace plumdial::crypto
