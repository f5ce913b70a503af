/*
 * Decides whether a health answer comes from a service that holds this user's key. The key comes
 * from a private file and the challenge from random bytes; ok_body cuts the body out of the HTTP
 * answer, and proves_own_service recomputes the HMAC and compares. The challenge and port given to
 * that check must be the ones the service was asked with, or a genuine proof fails.
 */
#include "service_proof.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <nlohmann/json.hpp>

namespace plumdial {

std::string service_key_path(std::string_view runtime_dir) {
  return std::string(runtime_dir) + "/plumdial/service.key";
}

std::optional<std::string> read_service_key(const std::string &path) {
  // O_NOFOLLOW makes the open fail when the file is a symbolic link. The checks below use the open
  // descriptor, so they describe the very file that is read, even if the path is replaced
  // meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::string text;
  // The mask 077 covers all group and other bits: 0640 leaves 040 and is refused, 0600 leaves 0.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0) {
    char buffer[512];
    ssize_t n;
    while (text.size() < 4096 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

std::string new_challenge() {
  unsigned char bytes[32];
  size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop asks
  // again for what is left.
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    // High half first: the byte 0x3f becomes 3f, and 32 bytes give 64 digits.
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string expected_proof(std::string_view key, std::string_view message) {
  gchar *mac = g_compute_hmac_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(key.data()), key.size(),
                                       reinterpret_cast<const guchar *>(message.data()), message.size());
  // GLib allocated the digest, so it is copied before being freed.
  std::string out = mac;
  g_free(mac);
  return out;
}

std::string proof_message(std::string_view challenge, int port, std::string_view user) {
  // The line breaks keep the fields apart: port 1 with user 23 and port 12 with user 3 sign
  // different texts. The last line has no line break, and the service must build the same bytes.
  return "plumdial-health-proof\n" + std::string(challenge) + "\n" + std::to_string(port) + "\n" + std::string(user);
}

std::string own_user() { return std::to_string(::getuid()); }

bool proves_own_service(std::string_view health_body, const std::optional<std::string> &key, std::string_view challenge,
                        int port) {
  if (!key) return false;
  // With exceptions off, bad JSON gives a discarded value. That isn't an object, so the next line
  // turns it away before value() could throw on it.
  const auto document = nlohmann::json::parse(health_body, nullptr, false);
  if (!document.is_object() || document.value("service", "") != "plumdial") return false;
  const auto proof = document.find("proof");
  if (proof == document.end() || !proof->is_string()) return false;
  const std::string given = proof->get<std::string>();
  const std::string wanted = expected_proof(*key, proof_message(challenge, port, own_user()));
  // Equal lengths keep the index in the loop below within both strings.
  if (given.size() != wanted.size()) return false;
  // Compared in full whatever differs: the time taken says nothing about the key.
  unsigned char difference = 0;
  for (size_t i = 0; i < wanted.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ wanted[i]);
  return difference == 0;
}

std::optional<std::string_view> ok_body(std::string_view http_answer) {
  const auto line_end = http_answer.find("\r\n");
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::string_view status_line = http_answer.substr(0, line_end);
  // "HTTP/1.1 200 OK"
  const auto space = status_line.find(' ');
  if (!status_line.starts_with("HTTP/1.") || space == std::string_view::npos) return std::nullopt;
  const std::string_view status = status_line.substr(space + 1);
  // The code must end after three digits, so 2000 is not taken for 200.
  if (!status.starts_with("200") || (status.size() > 3 && status[3] != ' ')) return std::nullopt;
  const auto body = http_answer.find("\r\n\r\n");
  if (body == std::string_view::npos) return std::nullopt;
  // The result is a view into http_answer and is valid only as long as that text. An answer that
  // ends at the blank line gives an empty body, not nothing.
  return http_answer.substr(body + 4);
}

} // namespace plumdial
