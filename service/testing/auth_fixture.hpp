// The identity service as the endpoint tests meet it: a real server on a
// loopback port, the real SQLite store in a temporary directory, argon2id at
// its smallest limits (the tests hash many passwords), and a clock the test
// can move forward to reach expiry.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "auth/service.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "storage/sqlite_store.hpp"
#include "testing/support.hpp"

namespace plumdial::testing {

inline constexpr std::string_view kTestPublishableKey = "sb_publishable_testtesttesttesttesttesttest00";
inline constexpr std::string_view kTestJwtSecret = "a test secret of more than thirty-two bytes";

struct AuthFixtureOptions {
  bool require_email_confirmation = false;
  auth::RateLimits rate_limits = {};
  std::int64_t refresh_reuse_seconds = auth::kDefaultRefreshReuseSeconds;
  std::optional<std::int64_t> session_lifetime_seconds;
  // The browser sign-in tests need a deployment that offers them.
  std::vector<std::string> sign_in_providers = {"google", "apple"};
};

class AuthFixture {
public:
  explicit AuthFixture(AuthFixtureOptions options = {});
  ~AuthFixture();

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::unique_ptr<httplib::Client> client() const;

  // JSON to /auth/v1/<path> with the publishable key.
  httplib::Result auth_post(const std::string &path, const nlohmann::json &body, const std::string &bearer = "") const;
  httplib::Result auth_get(const std::string &path, const std::string &bearer) const;
  httplib::Result auth_put(const std::string &path, const nlohmann::json &body, const std::string &bearer) const;
  // grant_type=refresh_token with the token.
  httplib::Result refresh(const std::string &refresh_token) const;

  // Signs up (no confirmation) and answers the session.
  nlohmann::json sign_up(const std::string &email, const std::string &password = "plum-tree-42");
  nlohmann::json sign_in(const std::string &email, const std::string &password = "plum-tree-42");

  void advance(std::int64_t seconds) { now_ += seconds; }
  std::int64_t now() const { return now_; }

  const std::filesystem::path &data_dir() const { return dir_.path(); }
  // A second connection to the service's SQLite file, as another process
  // would open it: to read what the store wrote, or to make it fail.
  storage::sqlite::Database database() const;
  storage::SqliteStore &store() { return *store_; }
  auth::AuthService &service() { return *service_; }

private:
  TempDir dir_;
  std::unique_ptr<storage::SqliteStore> store_;
  std::atomic<std::int64_t> now_;
  auth::PasswordHasher hasher_;
  std::unique_ptr<auth::AuthService> service_;
  http::Router router_;
  std::unique_ptr<http::Server> server_;
  int port_ = 0;
};

// The mails in the outbox addressed to the recipient.
std::vector<std::filesystem::path> mails_to(const std::filesystem::path &data_dir, std::string_view recipient);
// The first line of a mail file that starts with the given text.
std::string line_starting(const std::filesystem::path &mail, std::string_view start);
// The path and query of the link in the newest mail to the recipient.
std::string link_in_newest_mail(const AuthFixture &auth, std::string_view recipient);

} // namespace plumdial::testing
