// The identity service's e-mail. With a relay configured, each message goes
// through it (see mail_relay.hpp). Without one — a single-user machine with
// no mail server — every message is written as an RFC 5322 file into the
// outbox folder of the data directory (private to the user, like the rest of
// it) and announced with one log line that names the file; a message the
// relay refused lands there too, so no link is lost. Log lines never carry
// the message's link: logs travel further than the data directory.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "auth/mail_relay.hpp"
#include "common/result.hpp"
#include "storage/auth_store.hpp"

namespace plumdial::auth {

struct Mail {
  std::string recipient;
  std::string subject;
  std::string text; // plain text, lines separated by "\n"
  // An iTIP message sent beside the text (RFC 6047): its METHOD and the
  // VCALENDAR; empty: a plain-text mail.
  std::string calendar_method = {};
  std::string calendar = {};
};

class Outbox {
public:
  Outbox(storage::AuthStore &store, std::filesystem::path dir, std::optional<MailRelay> relay = std::nullopt)
      : store_(store), dir_(std::move(dir)), relay_(std::move(relay)) {}

  const std::filesystem::path &dir() const { return dir_; }
  bool relays() const { return relay_.has_value(); }

  // Sends or writes the message and records it; answers the file's path
  // (empty when the relay took it). A message the relay refused is kept in
  // the outbox and the send fails.
  Result<std::filesystem::path> send(const Mail &mail, std::int64_t now);

private:
  Result<std::filesystem::path> write_file(const std::string &name, const std::string &message);

  storage::AuthStore &store_;
  std::filesystem::path dir_;
  std::optional<MailRelay> relay_;
  std::mutex mutex_;
};

} // namespace plumdial::auth
