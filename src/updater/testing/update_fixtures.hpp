#pragma once
// What the updater's tests build at run time: a signing key (never stored), signatures in
// minisign's format, update archives, a release folder layout, and an HTTPS server with a
// throw-away certificate authority.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plumdial::updater::testing {

class TemporaryFolder {
public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder &) = delete;
  TemporaryFolder &operator=(const TemporaryFolder &) = delete;
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

struct SigningKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};

  static SigningKey generate();
  // The 152-character base64 form of the two-line public key file.
  std::string public_base64() const;
  // The base64 form of the signature file over `bytes`, prehashed, with this trusted comment.
  std::string sign(const std::string &bytes, const std::string &trusted_comment = "timestamp:1 file:update") const;
};

struct TarEntry {
  char type = '0'; // '0' file, '5' folder, '2' link, or any other tar type
  std::string path;
  std::string data; // a file's bytes, or a link's target
  unsigned mode = 0644;
};

// A gzip-compressed tar of exactly these entries, in order.
std::string make_tar_gz(const std::vector<TarEntry> &entries);
// A release archive: the release record, and bin/plumdial, a script that prints the version.
std::string make_release(const std::string &version, const std::string &platform = "linux-x86_64",
                         size_t padding_bytes = 0);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

// A certificate authority made with openssl for this test, and a certificate for 127.0.0.1 and
// localhost signed by it.
struct TestAuthority {
  explicit TestAuthority(const std::string &folder);
  std::string ca_file, certificate, key;
};

// An HTTPS server on loopback serving fixed bodies; a path may instead drop the connection after
// the first `cut_after` bytes.
class HttpsServer {
public:
  HttpsServer(const TestAuthority &authority);
  ~HttpsServer();
  void serve(const std::string &path, std::string body);
  // Announces the full length, sends `cut_after` bytes, then closes the connection.
  void serve_cut(const std::string &path, std::string body, size_t cut_after);
  std::string url(const std::string &path) const;
  int port() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace plumdial::updater::testing
