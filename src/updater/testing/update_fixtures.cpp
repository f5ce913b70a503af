/*
 * Builds the updater tests' inputs from scratch: keys and signatures through libsodium, tar
 * archives byte by byte and compressed with zlib, certificates through the openssl command, and an
 * HTTPS server on loopback. The pieces chain together: a folder holds the certificates, the
 * certificates start the server, and the server hands out archives and manifests the test has
 * signed. Setup failures in the folder, key and certificate steps throw, so a test stops there
 * instead of failing later for an unclear reason. Served bodies are shared between the test's
 * thread and the server's threads, and a mutex guards them.
 */
#include "update_fixtures.hpp"

#include <sodium.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace plumdial::updater::testing {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
  // `mkdtemp` replaces the six X characters in place, so the pattern has to be a writable string,
  // and afterwards it holds the real folder name.
  std::string pattern = (fs::temp_directory_path() / "plumdial-update-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // The overload taking an error code keeps a failed deletion from throwing out of the destructor.
  std::error_code error;
  fs::remove_all(path_, error);
}

namespace {

// The buffer includes room for the NUL that libsodium writes, and `strlen` cuts it off: 42 bytes
// give 56 characters in a buffer of 57.
std::string b64(const unsigned char *data, size_t length) {
  std::string out(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, length, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string b64(const std::string &text) {
  return b64(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// The command's output is discarded, so the exception names the command itself to show which step
// failed.
void run(const std::string &command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

} // namespace

SigningKey SigningKey::generate() {
  // `sodium_init` returns 1 when the library is already initialised, so a negative result alone
  // means failure and each call to `generate` may repeat it.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  SigningKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  // The id is random and not derived from the key, so a test can copy one key's id onto another.
  randombytes_buf(key.id.data(), key.id.size());
  return key;
}

std::string SigningKey::public_base64() const {
  // The key line covers 2 + 8 + 32 = 42 bytes: algorithm, id and public key, in that order. That
  // encodes to 56 characters without padding.
  std::vector<unsigned char> raw{'E', 'd'};
  raw.insert(raw.end(), id.begin(), id.end());
  raw.insert(raw.end(), public_key.begin(), public_key.end());
  char hex[17];
  // The id is printed as a little-endian number, last byte first: bytes 01 02 03 04 05 06 07 08
  // become 0807060504030201. Each call writes two digits and a NUL that the next call overwrites;
  // the last NUL lands in `hex[16]`.
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", id[7 - i]);
  std::string file =
      std::string("untrusted comment: minisign public key: ") + hex + "\n" + b64(raw.data(), raw.size()) + "\n";
  return b64(file);
}

// Signs twice, and the order matters: the first signature covers the archive's hash, and the
// second covers that signature together with the trusted comment, so it can't be made until the
// first exists.
std::string SigningKey::sign(const std::string &bytes, const std::string &trusted_comment) const {
  std::array<unsigned char, 64> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                     nullptr, 0);
  std::array<unsigned char, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key.data());
  // "ED" marks the prehashed form. The key file uses "Ed" even so, because there it names the
  // key's algorithm.
  std::vector<unsigned char> line{'E', 'D'};
  line.insert(line.end(), id.begin(), id.end());
  line.insert(line.end(), signature.begin(), signature.end());
  // What is bound is the 64 raw signature bytes followed by the comment's text, without the
  // "trusted comment: " label that the file puts before it.
  std::vector<unsigned char> bound(signature.begin(), signature.end());
  bound.insert(bound.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<unsigned char, 64> global{};
  crypto_sign_detached(global.data(), nullptr, bound.data(), bound.size(), secret_key.data());
  std::string file = "untrusted comment: signature from a test key\n" + b64(line.data(), line.size()) +
                     "\ntrusted comment: " + trusted_comment + "\n" + b64(global.data(), global.size()) + "\n";
  return b64(file);
}

std::string make_tar_gz(const std::vector<TarEntry> &entries) {
  std::string tar;
  for (const auto &entry : entries) {
    // Each entry starts with a 512-byte header whose numbers are octal text. Starting from zeros
    // leaves unused fields empty and ends the strings.
    char header[512] = {};
    std::snprintf(header, 100, "%s", entry.path.c_str());
    std::snprintf(header + 100, 8, "%07o", entry.mode);
    std::snprintf(header + 108, 8, "%07o", 0);
    std::snprintf(header + 116, 8, "%07o", 0);
    // Links and folders carry no data blocks, so their size must be written as zero even when
    // `data` holds a link target; otherwise a reader would take the next header for file contents.
    // The target goes into the link name field at offset 157.
    const bool has_data = entry.type != '2' && entry.type != '5' && entry.type != '1';
    std::snprintf(header + 124, 12, "%011zo", has_data ? entry.data.size() : size_t{0});
    std::snprintf(header + 136, 12, "%011o", 0);
    header[156] = entry.type;
    if (!has_data) std::snprintf(header + 157, 100, "%s", entry.data.c_str());
    // Six bytes include the NUL after "ustar"; the version "00" that follows has no terminator.
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    // The checksum is defined with its own field read as eight spaces, so they are filled in
    // before summing and the result replaces them afterwards. Every other field must be final by
    // this point.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    std::snprintf(header + 148, 8, "%06o", sum);
    tar.append(header, 512);
    if (has_data) {
      tar += entry.data;
      // Data is padded to a whole block: 700 bytes get 324 zeros. The outer remainder turns a
      // padding of 512 into 0 when the data already fills its blocks.
      tar.append((512 - entry.data.size() % 512) % 512, '\0');
    }
  }
  // Two blocks of zeros mark the end of a tar.
  tar.append(1024, '\0');
  // gzip through zlib's stream interface, so the result stays in memory.
  z_stream stream{};
  // 15 is the largest window, and adding 16 asks zlib for a gzip header and trailer instead of its
  // own.
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // `deflateBound` gives the worst-case size, so one `deflate` call with `Z_FINISH` has room to
  // complete.
  std::string out(deflateBound(&stream, tar.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef *>(tar.data());
  stream.avail_in = static_cast<uInt>(tar.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string make_release(const std::string &version, const std::string &platform, size_t padding_bytes) {
  std::vector<TarEntry> entries{
      {'5', "bin", "", 0755},
      {'0', "plumdial-release.json", "{\"version\":\"" + version + "\",\"platform\":\"" + platform + "\"}", 0644},
      {'0', "bin/plumdial", "#!/bin/sh\necho " + version + "\n", 0755},
  };
  // Incompressible bytes, so that the download comes in many pieces.
  if (padding_bytes) {
    std::string padding(padding_bytes, '\0');
    randombytes_buf(padding.data(), padding.size());
    // Splits the padding into files of up to 65536 bytes. With 200000 bytes there are four,
    // `data-0` to `data-3`, and `substr` shortens the last to 3392.
    for (size_t i = 0; i * 65536 < padding.size(); ++i)
      entries.push_back({'0', "share/data-" + std::to_string(i), padding.substr(i * 65536, 65536), 0644});
  }
  return make_tar_gz(entries);
}

// A file that can't be opened reads as an empty string, so a caller that must tell the two apart
// has to check for the file itself.
std::string read_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

TestAuthority::TestAuthority(const std::string &folder) {
  ca_file = folder + "/ca.pem";
  certificate = folder + "/server.pem";
  key = folder + "/server.key";
  const std::string ca_key = folder + "/ca.key", request = folder + "/server.csr", extensions = folder + "/ext.cnf";
  write_file(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  // The three commands depend on each other's files: first the authority and its key, then the
  // server's key and request, then the certificate signed from both. `-nodes` leaves the keys
  // unencrypted, so no step asks for a password.
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=Plumdial test CA' "
      "-keyout '" +
      ca_key + "' -out '" + ca_file + "'");
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' -keyout '" + key +
      "' -out '" + request + "'");
  run("openssl x509 -req -in '" + request + "' -CA '" + ca_file + "' -CAkey '" + ca_key +
      "' -CAcreateserial -days 2 -extfile '" + extensions + "' -out '" + certificate + "'");
}

// `lock` guards `bodies`, which the test's thread fills while the server's threads read it.
struct HttpsServer::State {
  httplib::SSLServer server;
  std::thread thread;
  int port = 0;
  std::mutex lock;
  std::map<std::string, std::pair<std::string, size_t>> bodies; // body, bytes to send before cutting
  State(const TestAuthority &authority) : server(authority.certificate.c_str(), authority.key.c_str()) {}
};

HttpsServer::HttpsServer(const TestAuthority &authority) : state_(std::make_unique<State>(authority)) {
  auto *state = state_.get();
  // The handler keeps a plain pointer to the state. That holds because the destructor stops the
  // server and joins its thread before the state is freed.
  state->server.Get(".*", [state](const httplib::Request &request, httplib::Response &response) {
    std::pair<std::string, size_t> found;
    {
      std::lock_guard guard(state->lock);
      auto at = state->bodies.find(request.path);
      if (at == state->bodies.end()) {
        response.status = 404;
        return;
      }
      // Copied under the lock, so `serve` can replace a body while an earlier answer is still
      // being sent.
      found = at->second;
    }
    // The content provider runs after this handler has returned, so it shares ownership of the
    // body instead of referring to a local.
    auto body = std::make_shared<std::string>(std::move(found.first));
    const size_t cut = found.second;
    response.set_content_provider(body->size(), "application/octet-stream",
                                  [body, cut](size_t offset, size_t length, httplib::DataSink &sink) {
                                    if (offset >= cut) return false; // drops the connection
                                    // Sends at most 16384 bytes a call and stops exactly at the
                                    // cut. With a cut at 40000 the pieces are 16384, 16384 and
                                    // 7232, and the next call gives up.
                                    length = std::min({length, size_t{16384}, cut - offset});
                                    sink.write(body->data() + offset, length);
                                    return true;
                                  });
  });
  // Binding before the thread starts means `port` and `url` give usable values as soon as the
  // constructor returns.
  state->port = state->server.bind_to_any_port("127.0.0.1");
  state->thread = std::thread([state] { state->server.listen_after_bind(); });
  // Bound and listening already: connections wait in the backlog until the loop accepts them.
}

HttpsServer::~HttpsServer() {
  // `listen_after_bind` blocks its thread until the server is stopped, so joining first would wait
  // forever.
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

void HttpsServer::serve(const std::string &path, std::string body) {
  // Read before the move, because the string's size afterwards can't be relied on. A cut at the
  // full size means the whole body is sent.
  size_t size = body.size();
  serve_cut(path, std::move(body), size);
}

void HttpsServer::serve_cut(const std::string &path, std::string body, size_t cut_after) {
  std::lock_guard guard(state_->lock);
  state_->bodies[path] = {std::move(body), cut_after};
}

std::string HttpsServer::url(const std::string &path) const {
  return "https://127.0.0.1:" + std::to_string(state_->port) + path;
}

int HttpsServer::port() const { return state_->port; }

} // namespace plumdial::updater::testing
