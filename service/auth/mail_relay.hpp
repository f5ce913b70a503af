// Mail through a relay: an SMTP server reached over TLS (smtps://, or
// smtp:// upgraded with STARTTLS, which is required — a message with a
// sign-in link never crosses the network in the clear).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace plumdial::auth {

struct MailRelay {
  std::string url;                              // smtps://mail.example.com:465 or smtp://mail.example.com:587
  std::string user;                             // empty: no login
  std::string password;                         // read from a file, never from the command line
  std::string from;                             // the envelope and From: address
  std::optional<std::filesystem::path> ca_file; // trust this CA too (a private relay)
};

// Whether a relay URL names an SMTP server we can reach: the reason when it
// doesn't.
Result<void> check_relay_url(std::string_view url);

// Sends one RFC 5322 message (CRLF lines) to one recipient.
Result<void> send_through_relay(const MailRelay &relay, const std::string &recipient, const std::string &message);

} // namespace plumdial::auth
