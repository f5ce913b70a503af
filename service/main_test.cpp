// The real plumdial-service binary, run as the desktop shell runs it.
#include <csignal>
#include <ctime>
#include <fstream>
#include <regex>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/options.hpp"
#include "auth/jwt.hpp"
#include "storage/migrations.hpp"
#include "storage/sqlite.hpp"
#include "testing/support.hpp"

namespace plumdial {
namespace {

using namespace std::chrono_literals;
using testing::ServiceProcess;
using testing::TempDir;

// Reads the one line the shell parses; returns the port.
int listening_port(ServiceProcess &service) {
  // No line within 20 s gives -1, which callers catch by asserting a port above 0.
  auto line = service.read_line(20s);
  if (!line) return -1;
  std::smatch match;
  if (!std::regex_match(*line, match, std::regex(R"(plumdial-service listening on http://127\.0\.0\.1:(\d+))"))) {
    ADD_FAILURE() << "unexpected first line: " << *line;
    return -1;
  }
  return std::stoi(match[1]);
}

// Errors come back as text instead of failing here, so a comparison with the expected value prints
// the reason. A result without a value becomes "(null)".
std::string query(const std::filesystem::path &file, std::string_view sql) {
  auto db = storage::sqlite::Database::open(file, storage::sqlite::Database::Mode::ReadOnly);
  if (!db) return "open failed: " + db.error().message;
  auto value = db->query_text(sql);
  if (!value) return "query failed: " + value.error().message;
  return value->value_or("(null)");
}

// The parameter is the signal number sent to the running service.
class StopSignal : public ::testing::TestWithParam<int> {};

// The database is inspected only after the process has exited, since the checks are about what a
// clean stop leaves on disk.
TEST_P(StopSignal, ServesHealthThenStopsCleanly) {
  TempDir temp;
  const auto data = temp.path() / "data";
  // Port 0 lets the kernel pick a free one, so the test can't collide with another listener; the
  // real number comes from the service's first line.
  ServiceProcess service({"--listen", "127.0.0.1:0", "--data", data.string()});
  const int port = listening_port(service);
  ASSERT_GT(port, 0);

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  // Compares the whole object, so an added field fails the test as much as a missing or changed
  // one.
  EXPECT_EQ(nlohmann::json::parse(health->body),
            (nlohmann::json{
                {"status", "ok"}, {"service", "plumdial"}, {"version", PLUMDIAL_SERVICE_VERSION}, {"mail", "outbox"}}));

  service.send_signal(GetParam());
  EXPECT_EQ(service.wait_exit(20s), 0);
  // listening_port already took the first line; anything printed during serving or stopping would
  // show up here.
  EXPECT_EQ(service.read_rest(1s), "");

  const auto file = data / "plumdial.sqlite3";
  // The last connection checkpoints and removes the log when it closes
  // cleanly. Checked first: a read-only look at the file may create one.
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
  EXPECT_EQ(query(file, "PRAGMA integrity_check"), "ok");
  // Expects a new database to have every migration applied, and relies on the last entry of
  // migrations() having the highest version.
  EXPECT_EQ(query(file, "SELECT MAX(version) FROM schema_migrations"),
            std::to_string(storage::migrations().back().version));
  EXPECT_NE(query(file, "SELECT value FROM service_meta WHERE key = 'instance_id'"), "(null)");
}

// Runs the test once per signal, and the lambda names each run, so a failure shows as sigterm or
// sigint instead of an index.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto &info) { return info.param == SIGTERM ? "sigterm" : "sigint"; });

// Without --data the service must build its own path. The xdg directory doesn't exist beforehand,
// so the service has to create both it and the plumdial directory inside.
TEST(ServiceProcess, DefaultDataDirectoryComesFromXdgDataHome) {
  TempDir temp;
  const auto xdg = temp.path() / "xdg";
  ServiceProcess service({"--listen", "127.0.0.1:0"}, {{"XDG_DATA_HOME", xdg.string()}});
  ASSERT_GT(listening_port(service), 0);
  service.send_signal(SIGTERM);
  EXPECT_EQ(service.wait_exit(20s), 0);

  struct stat info {};
  ASSERT_EQ(::stat((xdg / "plumdial").c_str(), &info), 0);
  // The mask strips the file-type bits from st_mode, leaving the permissions: the owner has full
  // access, others none.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(xdg / "plumdial" / "plumdial.sqlite3"));
}

// Each case is a start that must fail by itself, with no signal sent: code 1 when the port or data
// can't be used, 2 when an argument is malformed.
TEST(ServiceProcess, StartFailuresEndWithOneLineAndTheirExitCode) {
  TempDir temp;
  // Holds a port for the "in use" case.
  httplib::Server holder;
  const int taken = holder.bind_to_any_port("127.0.0.1");
  ASSERT_GT(taken, 0);

  const auto newer = temp.path() / "newer";
  std::filesystem::create_directories(newer);
  {
    // The inner block closes this connection before the service opens the same file.
    auto db =
        storage::sqlite::Database::open(newer / "plumdial.sqlite3", storage::sqlite::Database::Mode::ReadWriteCreate);
    ASSERT_TRUE(db);
    // Only the migrations table is needed: its version 99 is above what this build knows, and the
    // expected message quotes that number.
    ASSERT_TRUE(db->exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                         " applied_at TEXT NOT NULL);"
                         "INSERT INTO schema_migrations VALUES (99, 'later', '2030-01-01T00:00:00Z')"));
  }

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string line;
  };
  const std::string data = (temp.path() / "data").string();
  // The messages are compared in full, so changing the wording in the service means changing it
  // here. The highest known version is taken from migrations(), so adding a migration doesn't
  // break the case.
  const Case cases[] = {
      {{"--listen", "127.0.0.1:" + std::to_string(taken), "--data", data},
       1,
       "plumdial-service: could not listen on 127.0.0.1:" + std::to_string(taken) + ": Address already in use"},
      {{"--listen", "127.0.0.1:0", "--data", newer.string()},
       1,
       "plumdial-service: can’t use " + (newer / "plumdial.sqlite3").string() +
           ": it was written by a newer plumdial-service (data version 99; this one knows up to " +
           std::to_string(storage::migrations().back().version) +
           "). Update plumdial-service or choose another --data directory"},
      {{"--listen", "127.0.0.1"},
       2,
       "plumdial-service: --listen expects HOST:PORT, like 127.0.0.1:47821, not '127.0.0.1' (see --help)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    ServiceProcess service(c.args);
    EXPECT_EQ(service.wait_exit(20s), c.code);
    // An exact match, newline included: a second line of output, such as a usage text, fails the
    // case.
    EXPECT_EQ(service.read_rest(2s), c.line + "\n");
  }
}

// The identity service across a restart: its secrets are generated once,
// private, and reused, so a signed-in user stays signed in.
TEST(ServiceProcess, IdentitySecretsAreGeneratedPrivateAndSurviveARestart) {
  TempDir temp;
  // A child process inherits the umask, so it has to be set before the service starts.
  const mode_t umask_before = ::umask(022);
  const auto data = temp.path() / "data";
  const std::string key(app::default_publishable_key());
  // Declared outside the block because the token and secret from the first run are checked against
  // the second.
  std::string access_token;
  std::string jwt_secret;
  {
    ServiceProcess service({"--listen", "127.0.0.1:0", "--data", data.string()});
    const int port = listening_port(service);
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20, 0);
    auto signed_up = client.Post("/auth/v1/signup", {{"apikey", key}},
                                 R"({"email":"ann@example.com","password":"plum-tree-42"})", "application/json");
    ASSERT_TRUE(signed_up);
    ASSERT_EQ(signed_up->status, 200) << signed_up->body;
    access_token = nlohmann::json::parse(signed_up->body)["access_token"];
    // Password recovery makes the service write a mail, which gives the log checks below something
    // to find.
    ASSERT_EQ(client.Post("/auth/v1/recover", {{"apikey", key}}, R"({"email":"ann@example.com"})", "application/json")
                  ->status,
              200);
    service.send_signal(SIGTERM);
    // Waiting for the exit matters twice: the log is complete when read, and the second service
    // finds the data directory no longer in use.
    EXPECT_EQ(service.wait_exit(20s), 0);
    // One log line for the mail, naming its file but not its link.
    const auto log = service.read_rest(1s);
    EXPECT_NE(log.find("mail to ann@example.com"), std::string::npos) << log;
    EXPECT_EQ(log.find("token="), std::string::npos) << log;
  }
  // Secrets and the data files are the user's alone, whatever the umask
  // the service was started with (022 here: files readable by everyone).
  for (auto name : {"jwt-secret", "secrets.key", "plumdial.sqlite3"}) {
    struct stat info {};
    ASSERT_EQ(::stat((data / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  // Names starting with a dot count as leftovers here; none may remain once the service has
  // stopped.
  for (const auto &entry : std::filesystem::directory_iterator(data)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();
  }
  // Read before the second start, so the later comparison shows whether that start rewrote the
  // file.
  jwt_secret = testing::read_file(data / "jwt-secret");

  ServiceProcess again({"--listen", "127.0.0.1:0", "--data", data.string()});
  const int port = listening_port(again);
  ASSERT_GT(port, 0);
  httplib::Client client("127.0.0.1", port);
  // The token was signed by the first process. The second accepts it only if it loaded the same
  // signing secret and still finds the user in the database.
  auto me = client.Get("/auth/v1/user", {{"apikey", key}, {"Authorization", "Bearer " + access_token}});
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200) << me->body;
  EXPECT_EQ(testing::read_file(data / "jwt-secret"), jwt_secret);
  again.send_signal(SIGTERM);
  EXPECT_EQ(again.wait_exit(20s), 0);
  ::umask(umask_before);
}

// A crash while an older version wrote its secret left an empty file, which
// stopped every later start; now a new secret takes its place.
TEST(ServiceProcess, AnEmptySecretLeftByACrashIsReplaced) {
  TempDir temp;
  const auto data = temp.path() / "data";
  std::filesystem::create_directories(data);
  // Opening and closing the stream without writing creates a file of zero bytes.
  std::ofstream(data / "jwt-secret").close();
  // Owner-only permissions keep the refusal of secrets readable by others out of this test.
  std::filesystem::permissions(data / "jwt-secret",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ServiceProcess service({"--listen", "127.0.0.1:0", "--data", data.string()});
  // The warning comes before the listening line, so it must be read first; listening_port would
  // otherwise report it as an unexpected line.
  auto warning = service.read_line(20s);
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("was empty; a new secret replaces it"), std::string::npos) << *warning;
  ASSERT_GT(listening_port(service), 0);
  // The replacement has to meet the same 32-character minimum that the service demands of a secret
  // it is given.
  EXPECT_GE(testing::read_file(data / "jwt-secret").size(), 32u);
  service.send_signal(SIGTERM);
  EXPECT_EQ(service.wait_exit(20s), 0);
}

// Several starts in a row: two refused for bad settings, one that runs on a given secret, then a
// generated secret whose permissions are loosened between two runs.
TEST(ServiceProcess, SecretsGivenBySettingsAreUsedAndCheckedAtStart) {
  TempDir temp;
  const auto data = temp.path() / "data";
  const auto short_secret = temp.path() / "short";
  { std::ofstream(short_secret) << "too short\n"; }
  std::filesystem::permissions(short_secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The file holds 9 characters and a newline, well under 32 whether or not the newline counts.
  ServiceProcess refused(
      {"--listen", "127.0.0.1:0", "--data", data.string(), "--jwt-secret-file", short_secret.string()});
  EXPECT_EQ(refused.wait_exit(20s), 1);
  EXPECT_EQ(refused.read_rest(2s), "plumdial-service: the token signing secret from " + short_secret.string() +
                                       " is too short: it needs at least 32 characters\n");

  // "abcd" is valid hexadecimal, so it is the length, 4 digits instead of 64, that gets it
  // refused.
  ServiceProcess bad_key({"--listen", "127.0.0.1:0", "--data", data.string()}, {{"PLUMDIAL_SECRETS_KEY", "abcd"}});
  EXPECT_EQ(bad_key.wait_exit(20s), 1);
  EXPECT_EQ(bad_key.read_rest(2s),
            "plumdial-service: the secrets key from PLUMDIAL_SECRETS_KEY must be 64 hexadecimal digits\n");

  // A secret from the environment signs the tokens; no file is generated for it.
  const std::string secret = "a deployment's own secret of at least 32 bytes";
  // A directory of its own, so a jwt-secret file found there could only come from this run.
  const auto given_data = temp.path() / "given";
  {
    ServiceProcess given({"--listen", "127.0.0.1:0", "--data", given_data.string()}, {{"PLUMDIAL_JWT_SECRET", secret}});
    const int port = listening_port(given);
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20, 0);
    auto signed_up = client.Post("/auth/v1/signup", {{"apikey", std::string(app::default_publishable_key())}},
                                 R"({"email":"ann@example.com","password":"plum-tree-42"})", "application/json");
    ASSERT_TRUE(signed_up);
    ASSERT_EQ(signed_up->status, 200);
    const std::string token = nlohmann::json::parse(signed_up->body)["access_token"];
    // verify() returns a variant, and holding Claims means the token was accepted. Checking with
    // the given 46-character secret proves that the service signed with it.
    EXPECT_TRUE(std::holds_alternative<auth::jwt::Claims>(auth::jwt::verify(token, secret, std::time(nullptr))));
    EXPECT_FALSE(std::filesystem::exists(given_data / "jwt-secret"));
    // Only the token secret was supplied, so the other key is still generated.
    EXPECT_TRUE(std::filesystem::exists(given_data / "secrets.key"));
    given.send_signal(SIGTERM);
    ASSERT_EQ(given.wait_exit(20s), 0);
  }

  // A generated secret that others can read is refused, not used.
  ServiceProcess first({"--listen", "127.0.0.1:0", "--data", data.string()});
  // This normal run has no secret settings, so it puts a generated jwt-secret in the data
  // directory for the next step.
  ASSERT_GT(listening_port(first), 0);
  first.send_signal(SIGTERM);
  ASSERT_EQ(first.wait_exit(20s), 0);
  ::chmod((data / "jwt-secret").c_str(), 0644);
  // The file now has mode 0644, readable by group and others, and the same directory that just
  // worked must be refused.
  ServiceProcess exposed({"--listen", "127.0.0.1:0", "--data", data.string()});
  EXPECT_EQ(exposed.wait_exit(20s), 1);
  // Looks for part of the message only, leaving the rest of its wording free to change.
  EXPECT_NE(exposed.read_rest(2s).find("can be read by other users"), std::string::npos);
}

} // namespace
} // namespace plumdial
