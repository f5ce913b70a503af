// E-mail without a mail server: every message the identity service would
// send is written as an RFC 5322 file into the outbox folder of the data
// directory (private to the user, like the rest of it) and announced with one
// log line that names the file. The line never carries the message's link:
// logs travel further than the data directory.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "common/result.hpp"
#include "storage/auth_store.hpp"

namespace plumdial::auth {

struct Mail {
  std::string recipient;
  std::string subject;
  std::string text; // plain text, lines separated by "\n"
};

class Outbox {
public:
  Outbox(storage::AuthStore &store, std::filesystem::path dir) : store_(store), dir_(std::move(dir)) {}

  const std::filesystem::path &dir() const { return dir_; }

  // Writes the message and records it; answers the file's path.
  Result<std::filesystem::path> send(const Mail &mail, std::int64_t now);

private:
  storage::AuthStore &store_;
  std::filesystem::path dir_;
  std::mutex mutex_;
};

} // namespace plumdial::auth
