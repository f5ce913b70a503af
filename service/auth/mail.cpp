/*
 * Turns a Mail into an RFC 5322 message, then hands it to the relay or writes it to the outbox
 * directory, and records it in the store. One random id ties together the file name, the
 * Message-ID and the MIME boundary. Outbox::send holds its mutex throughout, the relay call
 * included, so one outbox sends one mail at a time and a slow relay delays the next caller.
 */
#include "auth/mail.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "auth/crypto.hpp"
#include "common/log.hpp"
#include "common/private_dir.hpp"
#include "common/utc_text.hpp"

namespace plumdial::auth {

namespace {

// The offset is fixed text, right only as long as the time is rendered in UTC.
std::string rfc5322_date(std::int64_t seconds) { return format_utc(seconds, "%a, %d %b %Y %H:%M:%S +0000"); }

// Year first and fixed width, so file names sort by time: 1000 gives 19700101T001640Z.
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

// Dropping each "\r" first keeps text that already has CRLF from ending up with "\r\r\n".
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

// A plain-text mail, or for an invitation the text and the calendar as
// alternatives: the text first, so that a client without calendar support
// shows it; the calendar inline with its METHOD in the MIME type too, which
// Outlook and Gmail need before they offer their answer buttons.
std::string body(const Mail &mail, const std::string &id) {
  // Begins with its own headers and no blank line, so it fits both directly after MIME-Version and
  // directly after a boundary line.
  const std::string text = "Content-Type: text/plain; charset=utf-8\r\n"
                           "Content-Transfer-Encoding: 8bit\r\n"
                           "\r\n" +
                           with_crlf(mail.text);
  if (mail.calendar.empty()) return text;
  const std::string boundary = "plumdial-" + id;
  const std::string method = header_value(mail.calendar_method);
  // The CRLF before a boundary belongs to the boundary, not to the part above it. The last one
  // ends in "--", which closes the message.
  return "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n" + text +
         "\r\n--" + boundary + "\r\nContent-Type: text/calendar; charset=utf-8; method=" + method +
         "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + with_crlf(mail.calendar) + "\r\n--" + boundary + "--\r\n";
}

} // namespace

Result<std::filesystem::path> Outbox::write_file(const std::string &name, const std::string &message) {
  if (auto made = ensure_private_directory(dir_); !made) return made.error();
  const auto file = dir_ / name;
  // O_EXCL makes a name already in use an error instead of an overwrite. Mode 0600 applies from
  // creation, so there is no moment when other users could open the file.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error{"couldn’t write " + file.string() + ": " + std::strerror(errno)};
  // A short write counts as a failure too, and the partial file is removed so that no truncated
  // mail stays behind.
  const bool written = ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
  ::close(fd);
  if (!written) {
    ::unlink(file.c_str());
    return Error{"couldn’t write " + file.string()};
  }
  return file;
}

Result<std::filesystem::path> Outbox::send(const Mail &mail, std::int64_t now) {
  std::lock_guard lock(mutex_);
  const std::string id = crypto::random_uuid();
  // The eight characters of the id tell apart mails written within the same second.
  const std::string name = file_stamp(now) + "-" + id.substr(0, 8) + ".eml";
  const std::string from = relay_ ? header_value(relay_->from) : "no-reply@plumdial.invalid";
  // Gives "plumdial.invalid" for the default sender. Without an @, npos + 1 wraps to 0 and the
  // whole text is used.
  const std::string domain = from.substr(from.find('@') + 1);
  const std::string message = "From: Plumdial <" + from +
                              ">\r\n"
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
                              id + "@" + domain +
                              ">\r\n"
                              "MIME-Version: 1.0\r\n" +
                              body(mail, id);
  // Line breaks are dropped here as well, so a subject can't split the log entry.
  const std::string about = "mail to " + header_value(mail.recipient) + " (“" + header_value(mail.subject) + "”)";
  if (relay_) {
    if (auto sent = send_through_relay(*relay_, header_value(mail.recipient), message); !sent) {
      // Whether the copy could be kept changes only the log line; the caller gets the relay's
      // error either way, and nothing is recorded.
      auto kept = write_file(name, message);
      log_line(about + " wasn’t sent: " + sent.error().message +
               (kept ? "; it is in " + kept->string() : "; it couldn’t be kept either: " + kept.error().message));
      return sent.error();
    }
    // The message has already left, so an error from here on concerns the record, not the
    // delivery. The file name is empty because none was written.
    if (auto recorded = store_.record_outbox({id, mail.recipient, mail.subject, "", now}); !recorded) {
      return recorded.error();
    }
    log_line(about + " went to the mail relay");
    return std::filesystem::path();
  }
  auto file = write_file(name, message);
  if (!file) return file.error();
  if (auto recorded = store_.record_outbox({id, mail.recipient, mail.subject, name, now}); !recorded) {
    return recorded.error();
  }
  log_line(about + " is in " + file->string());
  return *file;
}

} // namespace plumdial::auth
