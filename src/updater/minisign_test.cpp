/*
 * Exercises key parsing, signature parsing, file hashing and verification, plus the loading of
 * added trusted keys. Most signatures come from `SigningKey`, which builds the format by hand; the
 * last test uses the real minisign tool, so a mistake shared by the fixture and the parser would
 * still show up. The helpers take a base64 signature file apart and put it back together, so that
 * a test can alter one line and leave the rest as signed. Expected failures are compared with the
 * constants in `texts`, which shows which check refused the input as well as that it was refused.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "minisign.hpp"
#include "texts.hpp"
#include "update_fixtures.hpp"
#include "updater.hpp"

namespace plumdial::updater {
namespace {

using testing::SigningKey;

// With a 64-byte output and no key, `crypto_generichash` is BLAKE2b-512, the hash that `hash_file`
// takes of a file. Hashing from memory lets the table below vary the archive without writing
// files.
std::array<unsigned char, 64> hash_of(const std::string &bytes) {
  std::array<unsigned char, 64> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return hash;
}

// Base64 decodes to fewer bytes than it has characters, so a buffer of the input's size is large
// enough; `length` then trims it to what was written.
std::string decode(const std::string &base64) {
  std::string out(base64.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), base64.data(), base64.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// The length libsodium gives includes a terminating NUL, which `strlen` drops again. For "hello",
// 5 bytes become 8 characters in a buffer of 9.
std::string encode(const std::string &text) {
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The signature file with one of its four lines replaced.
std::string with_line(const std::string &signature, int index, const std::string &line) {
  // Index 0 is the untrusted comment, 1 the signature, 2 the trusted comment and 3 the global
  // signature. Rows are split at newlines, so text after the last newline would be lost, and
  // `index` must name an existing row.
  std::string text = decode(signature);
  std::vector<std::string> rows;
  size_t at = 0;
  for (size_t next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
    rows.push_back(text.substr(at, next - at));
  rows[index] = line;
  std::string out;
  for (auto &row : rows) out += row + "\n";
  return encode(out);
}

TEST(Minisign, TheBuiltInKeyIsAPublicKeyOfThePartsForm) {
  // The length follows from the format: a comment line of 56 characters and a key line of 56, each
  // with a newline, make 114 bytes, and 114 / 3 * 4 = 152.
  EXPECT_EQ(kBuiltInKey.size(), 152u);
  EXPECT_TRUE(parse_public_key(kBuiltInKey));
}

TEST(Minisign, KeyFormsReadTheSame) {
  auto key = SigningKey::generate();
  auto from_base64 = parse_public_key(key.public_base64());
  ASSERT_TRUE(from_base64);
  auto from_text = parse_public_key(decode(key.public_base64()));
  ASSERT_TRUE(from_text);
  EXPECT_EQ(from_base64->key, key.public_key);
  EXPECT_EQ(from_text->id, key.id);
  // The second entry has the right two-line shape, but its key line holds 4 characters where a
  // full key takes 56.
  for (const char *bad : {"", "untrusted comment: x\nRWQ=\n", "not base64 at all!", "dW50cnVzdGVk"})
    EXPECT_FALSE(parse_public_key(bad)) << bad;
}

TEST(Minisign, SignatureFaultsAreRefusedWithTheirReason) {
  const std::string archive = "the archive's bytes";
  auto key = SigningKey::generate();
  auto other = SigningKey::generate();
  auto trusted = std::vector<PublicKey>{*parse_public_key(key.public_base64())};
  const std::string good = key.sign(archive);
  // Another key that claims the trusted key's id: the id matches, the signature does not.
  auto impostor = other;
  impostor.id = key.id;
  struct Case {
    const char *name;
    std::string signature;
    std::string bytes;
    std::string_view message; // empty: verifies
  };
  const Case cases[] = {
      {"good", good, archive, {}},
      {"tampered archive", good, archive + "!", texts::signature_mismatch},
      {"truncated archive", good, archive.substr(0, 5), texts::signature_mismatch},
      {"another key", other.sign(archive), archive, texts::unknown_key},
      {"another key with the trusted id", impostor.sign(archive), archive, texts::signature_mismatch},
      {"trusted comment changed", with_line(good, 2, "trusted comment: timestamp:2 file:update"), archive,
       texts::comment_mismatch},
      {"untrusted comment changed", with_line(good, 0, "untrusted comment: anything"), archive, {}},
      {"global signature missing", with_line(good, 3, ""), archive, texts::bad_signature_format},
      {"not a signature", encode("hello"), archive, texts::bad_signature_format},
  };
  for (const auto &c : cases) {
    auto signature = parse_signature(c.signature);
    // A parse error and a verification error end up in the same `outcome`, so one table can expect
    // a refusal from either stage.
    Result<void, UpdateError> outcome =
        signature ? verify(*signature, hash_of(c.bytes), trusted) : Result<void, UpdateError>(signature.error());
    if (c.message.empty())
      EXPECT_TRUE(outcome) << c.name << ": " << (outcome ? "" : outcome.error().message);
    else
      EXPECT_EQ(outcome ? "verified" : outcome.error().message, c.message) << c.name;
  }
}

TEST(Minisign, AnAddedKeyIsTrustedBesideTheBuiltInOneAndSaidSo) {
  testing::TemporaryFolder folder;
  auto key = SigningKey::generate();
  const std::string file = folder.path() + "/update-keys";
  // One line of each kind: the comment is skipped without a note, the key adds a note and a key,
  // and the last line adds a note alone. With the built-in key that makes two keys and two notes.
  testing::write_file(file, "# added for a test\n" + key.public_base64() + "\nnonsense\n");
  std::vector<std::string> notes;
  auto settings = load_settings("https://example.invalid/latest.json", "0.1.19", file, "", notes);
  ASSERT_EQ(settings.keys.size(), 2u);
  EXPECT_EQ(settings.keys[0].key, parse_public_key(kBuiltInKey)->key); // the built-in key is never replaced
  EXPECT_EQ(settings.keys[1].key, key.public_key);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find(settings.keys[1].id_hex()), std::string::npos);
}

// Debian's minisign makes the key and the signature; only this side verifies.
TEST(Minisign, VerifiesWhatDebiansMinisignSigns) {
  testing::TemporaryFolder folder;
  const std::string dir = folder.path();
  testing::write_file(dir + "/archive", "bytes signed by the minisign tool\n");
  // `-W` creates the secret key without a password, so neither command stops to prompt. The `&&`
  // chain makes a failure of any step show in the exit status checked below.
  std::string make = "cd '" + dir +
                     "' && minisign -G -W -p key.pub -s key.sec >/dev/null && minisign -S -s key.sec -m archive "
                     "-t 'timestamp:7 file:archive' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << "minisign is one of the test dependencies";
  auto key = parse_public_key(encode(testing::read_file(dir + "/key.pub")));
  ASSERT_TRUE(key);
  auto signature = parse_signature(encode(testing::read_file(dir + "/archive.minisig")));
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->trusted_comment, "timestamp:7 file:archive");
  auto hash = hash_file(dir + "/archive");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(verify(*signature, *hash, {*key}));
  // The signature stays as it was and the file gains one character, so the file has to be hashed
  // again for the mismatch to appear.
  testing::write_file(dir + "/archive", "bytes signed by the minisign tool?\n");
  EXPECT_EQ(verify(*signature, *hash_file(dir + "/archive"), {*key}).error().message, texts::signature_mismatch);
  // Legacy signatures over the whole file are not accepted.
  ASSERT_EQ(std::system(("cd '" + dir + "' && minisign -S -l -s key.sec -m archive >/dev/null").c_str()), 0);
  // The tool has just overwritten `archive.minisig` with a legacy signature. The refusal comes
  // from parsing, before any hash or key is involved.
  EXPECT_EQ(parse_signature(encode(testing::read_file(dir + "/archive.minisig"))).error().message,
            texts::legacy_signature);
}

} // namespace
} // namespace plumdial::updater
