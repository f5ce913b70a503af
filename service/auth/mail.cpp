#include "auth/mail.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "app/data_dir.hpp"
#include "auth/crypto.hpp"
#include "common/log.hpp"
#include "common/utc_text.hpp"

namespace plumdial::auth {

namespace {

std::string rfc5322_date(std::int64_t seconds) { return format_utc(seconds, "%a, %d %b %Y %H:%M:%S +0000"); }

std::string file_stamp(std::int64_t seconds) { return format_utc(seconds, "%Y%m%dT%H%M%SZ"); }

// Header values come from our own texts and normalised addresses, but a line
// break in one would start a forged header: drop them.
std::string header_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\r\n";
    else if (c != '\r')
      out.push_back(c);
  }
  return out;
}

} // namespace

Result<std::filesystem::path> Outbox::send(const Mail &mail, std::int64_t now) {
  std::lock_guard lock(mutex_);
  if (auto made = app::ensure_private_directory(dir_); !made) return made.error();

  const std::string id = crypto::random_uuid();
  const std::string name = file_stamp(now) + "-" + id.substr(0, 8) + ".eml";
  const auto file = dir_ / name;
  const std::string message = "From: Plumdial <no-reply@plumdial.invalid>\r\n"
                              "To: " +
                              header_value(mail.recipient) +
                              "\r\n"
                              "Subject: " +
                              header_value(mail.subject) +
                              "\r\n"
                              "Date: " +
                              rfc5322_date(now) +
                              "\r\n"
                              "Message-ID: <" +
                              id +
                              "@plumdial.invalid>\r\n"
                              "MIME-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n"
                              "Content-Transfer-Encoding: 8bit\r\n"
                              "\r\n" +
                              with_crlf(mail.text);

  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error{"couldn’t write " + file.string() + ": " + std::strerror(errno)};
  const bool written = ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
  ::close(fd);
  if (!written) {
    ::unlink(file.c_str());
    return Error{"couldn’t write " + file.string()};
  }
  if (auto recorded = store_.record_outbox({id, mail.recipient, mail.subject, name, now}); !recorded) {
    return recorded.error();
  }
  log_line("mail to " + header_value(mail.recipient) + " (“" + header_value(mail.subject) + "”) is in " +
           file.string());
  return file;
}

} // namespace plumdial::auth
