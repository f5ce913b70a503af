/*
 * Runs the auth service and API routes behind a real HTTP server on a loopback port, with a
 * database file and a mail outbox in a directory of the fixture's own. The constructor builds from
 * the bottom up: store, bound server, service, routes, and only then the start. The request
 * helpers return the raw answer for a test to judge, while sign_up and sign_in throw unless they
 * succeed. The free functions at the end find mails in the outbox and pull links out of them.
 */
#include "testing/auth_fixture.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "api/bearer.hpp"
#include "api/events.hpp"
#include "api/google_connections.hpp"
#include "api/search.hpp"
#include "auth/crypto.hpp"
#include "auth/routes.hpp"

namespace plumdial::testing {

// Time comes from now_, which starts at the system clock. The service gets a function that loads
// it on each call, so changing now_ changes the time for a running service. If a step throws, the
// destructor doesn't run; only the members built so far are destroyed.
AuthFixture::AuthFixture(AuthFixtureOptions options)
    : now_(auth::system_clock_seconds()), hasher_(auth::minimum_limits(), 2) {
  if (!auth::crypto::initialise()) throw std::runtime_error("libsodium failed");
  // A file and not an in-memory database, so that database() can open a second connection to the
  // same data.
  auto store = storage::SqliteStore::open(dir_.path() / storage::kDatabaseFileName);
  if (!store) throw std::runtime_error(store.error().message);
  store_ = std::move(*store);

  server_ = std::make_unique<http::Server>(router_, http::ServerConfig{});
  // Port 0 lets the operating system pick a free port, so fixtures can run side by side. The real
  // port comes back as the result.
  auto bound = server_->bind("127.0.0.1", 0);
  if (!bound) throw std::runtime_error(bound.error().message);
  port_ = *bound;

  const std::string own = origin();
  // Built after the bind because its own origins contain the port. No mail relay is set, and the
  // outbox lies under the directory where mails_to looks.
  service_ = std::make_unique<auth::AuthService>(*store_, hasher_,
                                                 auth::AuthSettings{
                                                     .publishable_key = std::string(kTestPublishableKey),
                                                     .jwt_secret = std::string(kTestJwtSecret),
                                                     .seal_key = std::string(auth::crypto::kSealKeyBytes, 'k'),
                                                     .require_email_confirmation = options.require_email_confirmation,
                                                     .rate_limits_enabled = true,
                                                     .rate_limits = options.rate_limits,
                                                     .site_origin = own,
                                                     .own_origins = {own, "http://localhost:" + std::to_string(port_)},
                                                     .outbox_dir = dir_.path() / "outbox",
                                                     .mail_relay = std::nullopt,
                                                     .refresh_reuse_seconds = options.refresh_reuse_seconds,
                                                     .session_lifetime_seconds = options.session_lifetime_seconds,
                                                     .sign_in_providers = options.sign_in_providers,
                                                 },
                                                 [this] { return now_.load(); });
  // The server already has this router, but it isn't started until every route is in place, so no
  // request can meet a half-filled one.
  auth::register_routes(router_, *service_);
  api::require_bearer(router_, *service_);
  api::register_google_connections(router_, *service_);
  api::register_events(router_, *store_, date::locate_zone("Europe/Berlin"));
  api::register_event_search(router_, *store_, *store_, date::locate_zone("Europe/Berlin"));
  // A stand-in for the calendar endpoints: answers who the caller is.
  router_.add(http::Method::Get, "/api/whoami", [](const http::Request &request) {
    // A request without a caller gets an empty user and status 200, not a refusal.
    return http::json_response(200, {{"user", request.caller ? request.caller->user_id : ""}});
  });
  if (auto started = server_->start(); !started) throw std::runtime_error(started.error().message);
}

// Stops the server while the service and store its handlers use still exist; members are destroyed
// only after this body.
AuthFixture::~AuthFixture() { server_->stop(); }

// Each call makes its own client, so requests share no connection. The limits of 5 seconds to
// connect and 20 to read keep a stuck server from hanging a test.
std::unique_ptr<httplib::Client> AuthFixture::client() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_connection_timeout(5, 0);
  client->set_read_timeout(20, 0);
  return client;
}

httplib::Result AuthFixture::auth_post(const std::string &path, const nlohmann::json &body,
                                       const std::string &bearer) const {
  httplib::Headers headers{{"apikey", std::string(kTestPublishableKey)}};
  // An empty bearer leaves the header out, which is how a test sends a request as nobody.
  if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
  // The temporary path string lives until Post returns, so c_str() stays valid. A failed
  // connection gives an empty result, so check it before reading the status.
  return client()->Post(("/auth/v1" + path).c_str(), headers, body.dump(), "application/json;charset=UTF-8");
}

httplib::Result AuthFixture::auth_get(const std::string &path, const std::string &bearer) const {
  httplib::Headers headers{{"apikey", std::string(kTestPublishableKey)}};
  if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
  return client()->Get(("/auth/v1" + path).c_str(), headers);
}

// Unlike the two helpers above, this one sends Authorization every time, even when the bearer is
// empty.
httplib::Result AuthFixture::auth_put(const std::string &path, const nlohmann::json &body,
                                      const std::string &bearer) const {
  return client()->Put(("/auth/v1" + path).c_str(),
                       {{"apikey", std::string(kTestPublishableKey)}, {"Authorization", "Bearer " + bearer}},
                       body.dump(), "application/json");
}

httplib::Result AuthFixture::refresh(const std::string &refresh_token) const {
  return auth_post("/token?grant_type=refresh_token", {{"refresh_token", refresh_token}});
}

storage::sqlite::Database AuthFixture::database() const {
  auto db = storage::sqlite::Database::open(dir_.path() / storage::kDatabaseFileName,
                                            storage::sqlite::Database::Mode::ReadWrite);
  if (!db) throw std::runtime_error(db.error().message);
  // The service may be writing to the same file. With this, SQLite waits up to 5 seconds for a
  // lock instead of failing at once as busy.
  if (auto waits = db->exec("PRAGMA busy_timeout = 5000"); !waits) throw std::runtime_error(waits.error().message);
  // `db` is the result around the database, so the move out of it has to be spelled out.
  return std::move(*db);
}

nlohmann::json AuthFixture::sign_up(const std::string &email, const std::string &password) {
  auto answer = auth_post("/signup", {{"email", email}, {"password", password}});
  // No answer at all is tested first, since there would be no status to read.
  if (!answer || answer->status != 200) throw std::runtime_error("sign-up failed");
  return nlohmann::json::parse(answer->body);
}

nlohmann::json AuthFixture::sign_in(const std::string &email, const std::string &password) {
  auto answer = auth_post("/token?grant_type=password", {{"email", email}, {"password", password}});
  if (!answer || answer->status != 200) throw std::runtime_error("sign-in failed");
  return nlohmann::json::parse(answer->body);
}

std::vector<std::filesystem::path> mails_to(const std::filesystem::path &data_dir, std::string_view recipient) {
  std::vector<std::filesystem::path> files;
  std::error_code ignored;
  // With an error code the iterator doesn't throw on a missing outbox; the loop just has nothing
  // to visit and the list stays empty.
  for (const auto &entry : std::filesystem::directory_iterator(data_dir / "outbox", ignored)) {
    // Compares the whole line, so a recipient that merely begins with the same text doesn't match.
    if (line_starting(entry.path(), "To: ") == "To: " + std::string(recipient)) files.push_back(entry.path());
  }
  // Directory order is unspecified. link_in_newest_mail takes the last path as the newest, which
  // relies on file names that sort in the order of sending.
  std::ranges::sort(files);
  return files;
}

std::string link_in_newest_mail(const AuthFixture &auth, std::string_view recipient) {
  auto mails = mails_to(auth.data_dir(), recipient);
  if (mails.empty()) return "";
  const auto line = line_starting(mails.back(), auth.origin() + "/");
  // The search includes the slash but only the origin is cut off, so the result starts with "/"
  // and can be requested as a path.
  return line.empty() ? "" : line.substr(auth.origin().size());
}

std::string line_starting(const std::filesystem::path &mail, std::string_view start) {
  std::istringstream lines(read_file(mail));
  for (std::string line; std::getline(lines, line);) {
    // getline stops at the line feed and keeps the carriage return of a CRLF ending, which would
    // break the exact comparison in mails_to.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(start)) return line;
  }
  return "";
}

} // namespace plumdial::testing
