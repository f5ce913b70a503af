/*
 * Checks the health endpoint at three levels: the pure functions against fixed values, the route
 * on a server inside the test process, and the real service binary started as a child. The
 * in-process tests register the route on a fresh router for each case and compare the JSON that
 * comes back. The binary tests start the service on a port the system picks, read that port from
 * its output, query it, then stop it with SIGTERM and expect a clean exit.
 */
#include "health/health.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "health/proof_key.hpp"
#include "testing/support.hpp"

namespace plumdial::health {
namespace {

using namespace std::chrono_literals;

// The port the service says it listens on, or -1 when it never says.
int listening_port(plumdial::testing::ServiceProcess &service) {
  // Lines that do not match are skipped, so other output may come before the announcement. The 20
  // s are given to each read, not to the whole wait.
  while (auto line = service.read_line(20s)) {
    std::smatch match;
    // The whole line must match, and the one group holds the digits: a line ending in ":47821"
    // gives 47821.
    if (std::regex_match(*line, match, std::regex(R"(plumdial-service listening on http://127\.0\.0\.1:(\d+))")))
      return std::stoi(match[1]);
  }
  return -1;
}

TEST(Health, AnswersWhoIsListeningWhichVersionAndWhereMailGoes) {
  struct Case {
    MailDelivery mail;
    const char *expected;
  };
  // Each mode needs its own router, because the document is fixed at registration.
  for (const auto &[mail, expected] : {Case{MailDelivery::Outbox, "outbox"}, Case{MailDelivery::Relay, "relay"}}) {
    SCOPED_TRACE(expected);
    http::Router router;
    register_routes(router, "9.8.7", mail);
    plumdial::testing::RunningServer server(router);
    auto client = server.client();

    auto response = client->Get("/health");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(response->body),
              (nlohmann::json{{"status", "ok"}, {"service", "plumdial"}, {"version", "9.8.7"}, {"mail", expected}}));

    // A HEAD request gets the same status without a body, although the route is registered for GET
    // alone.
    auto head = client->Head("/health");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
  }
}

// The real binary: whether it relays follows from its mail options alone. The
// relay address is never dialled here; mail would only go out on a sign-up or
// a reset request.
TEST(Health, TheServiceReportsARelayOnlyWhenOneIsConfigured) {
  struct Case {
    std::vector<std::string> mail_options;
    const char *expected;
  };
  const std::vector<Case> cases{
      {{}, "outbox"},
      {{"--smtp-url", "smtps://127.0.0.1:9"}, "relay"},
  };
  for (const auto &[mail_options, expected] : cases) {
    SCOPED_TRACE(expected);
    plumdial::testing::TempDir temp;
    // Port 0 lets the system choose a free port, so runs side by side do not collide, but the real
    // number has to be read back from the output.
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data", (temp.path() / "data").string()};
    args.insert(args.end(), mail_options.begin(), mail_options.end());
    plumdial::testing::ServiceProcess service(args);

    const int port = listening_port(service);
    ASSERT_GT(port, 0) << "the service never reported its port";

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto response = client.Get("/health");
    ASSERT_TRUE(response);
    EXPECT_EQ(nlohmann::json::parse(response->body).value("mail", ""), expected);

    // The service is stopped while its data directory still exists: `temp` is declared before
    // `service` and so outlives it. Exit status 0 shows that the signal led to an orderly end.
    service.send_signal(SIGTERM);
    EXPECT_EQ(service.wait_exit(20s), 0);
  }
}

// The proof is HMAC-SHA256 as RFC 4231 defines it; its second test case pins
// the construction independently of our code.
TEST(Health, ProofIsHmacSha256OfTheChallenge) {
  EXPECT_EQ(proof_for("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// The shell's own copy of the message (src/lib/service_proof) has the same
// vector: the two sides agree byte for byte.
TEST(Health, TheProofSignsTheChallengeThePortAndTheUser) {
  // A fixed port and user keep the vector the same on every machine. The text has no newline after
  // the user id, and adding one would change the proof.
  EXPECT_EQ(proof_message(std::string(64, 'a'), 47821, "1000"),
            "plumdial-health-proof\n" + std::string(64, 'a') + "\n47821\n1000");
  EXPECT_EQ(proof_for("key-one", proof_message(std::string(64, 'a'), 47821, "1000")),
            "af3322588f926d944b246c8d4811103826f35518feb857ba05e3cfdd19cc6fc9");
  EXPECT_EQ(own_user(), std::to_string(::getuid()));
}

TEST(Health, AChallengeIsAnsweredWithAProofOnlyUnderTheKey) {
  const std::string challenge(64, 'a');
  const std::string other_challenge(64, 'b');
  constexpr int kPort = 47821;
  // The expected proofs come from the same functions the route uses, so this table checks what the
  // route passes to them; the fixed vectors above check the computation itself. The server runs in
  // this process, so own_user() is the same on both sides.
  const auto proof = [&](std::string_view key, std::string_view c) {
    return proof_for(key, proof_message(c, kPort, own_user()));
  };
  struct Case {
    const char *name;
    std::optional<std::string> key;
    std::string query;
    int status;
    std::optional<std::string> proof;
  };
  // The refused lengths lie just outside the limits, at 31 and 129. The last case is 64 characters
  // long, a valid length, so only its "g" can cause the refusal.
  const std::vector<Case> cases{
      {"no challenge", "key-one", "", 200, std::nullopt},
      {"challenge", "key-one", "?challenge=" + challenge, 200, proof("key-one", challenge)},
      {"another challenge", "key-one", "?challenge=" + other_challenge, 200, proof("key-one", other_challenge)},
      {"no key to prove with", std::nullopt, "?challenge=" + challenge, 200, std::nullopt},
      {"too short", "key-one", "?challenge=" + std::string(31, 'a'), 400, std::nullopt},
      {"too long", "key-one", "?challenge=" + std::string(129, 'a'), 400, std::nullopt},
      {"not hexadecimal", "key-one", "?challenge=" + std::string(63, 'a') + "g", 400, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    http::Router router;
    register_routes(router, "1.0", MailDelivery::Outbox, c.key, kPort);
    plumdial::testing::RunningServer server(router);
    auto response = server.client()->Get("/health" + c.query);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    auto body = nlohmann::json::parse(response->body);
    // A refusal carries an error text instead of the status document, so the checks below do not
    // apply to it.
    if (c.status != 200) {
      EXPECT_FALSE(body.value("error", "").empty());
      continue;
    }
    EXPECT_EQ(body.value("service", ""), "plumdial");
    if (c.proof) {
      EXPECT_EQ(body.value("proof", ""), *c.proof);
      // "?challenge=" is 11 characters long, which leaves just the challenge.
      const auto asked = c.query.substr(11);
      // Each line changes one ingredient, the key, the port, the user or the message layout, and
      // the result must differ from the proof the service has just been shown to send.
      EXPECT_NE(*c.proof, proof("key-two", asked)) << "another user's key proves nothing";
      EXPECT_NE(*c.proof, proof_for(*c.key, proof_message(asked, kPort + 1, own_user()))) << "nor another port";
      EXPECT_NE(*c.proof, proof_for(*c.key, proof_message(asked, kPort, own_user() + "0"))) << "nor another user";
      EXPECT_NE(*c.proof, proof_for(*c.key, asked)) << "nor the challenge alone";
    } else {
      EXPECT_FALSE(body.contains("proof"));
    }
  }
}

TEST(Health, TheKeyFileFollowsTheRuntimeThenTheCacheDirectory) {
  // An absolute runtime directory wins even though the other two are usable.
  EXPECT_EQ(default_proof_key_file("/run/user/1000", "/home/a/.cache", "/home/a"),
            std::filesystem::path("/run/user/1000/plumdial/service.key"));
  // A relative value is passed over, not resolved against the working directory. The cache
  // directory is used as given; ".cache" is added only under the home directory, as the next case
  // shows.
  EXPECT_EQ(default_proof_key_file("relative", "/home/a/cache", "/home/a"),
            std::filesystem::path("/home/a/cache/plumdial/service.key"));
  EXPECT_EQ(default_proof_key_file(nullptr, nullptr, "/home/a"),
            std::filesystem::path("/home/a/.cache/plumdial/service.key"));
  // An empty variable counts as unset, just like a null one, and a relative home leaves nothing to
  // fall back on.
  EXPECT_EQ(default_proof_key_file(nullptr, "", "relative"), std::nullopt);
}

// The real binary makes the key privately in the runtime directory, keeps it
// across restarts, and proves itself with it.
TEST(Health, TheServiceProvesItselfWithAPrivateKeyItKeeps) {
  plumdial::testing::TempDir temp;
  const auto runtime = temp.path() / "runtime";
  std::filesystem::create_directories(runtime);
  const auto key_file = runtime / "plumdial" / "service.key";
  const std::string challenge(40, 'c');
  std::string first_key;
  // Both starts use the directories made above the loop, so the second one meets the key file the
  // first one left.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    // With mask 022, files and directories created with the usual default modes would come out as
    // 0644 and 0755. The checks for 0600 and 0700 below therefore depend on the service's own
    // choice of modes, not on a strict mask inherited from whoever runs the tests. The old mask is
    // restored once the child has started.
    const auto old_mask = ::umask(022);
    plumdial::testing::ServiceProcess service({"--listen", "127.0.0.1:0", "--data", (temp.path() / "data").string()},
                                              {{"XDG_RUNTIME_DIR", runtime.string()}});
    ::umask(old_mask);
    const int port = listening_port(service);
    ASSERT_GT(port, 0) << "the service never reported its port";

    struct stat file_info {
    }, dir_info{};
    // The port has been announced by now, and the test relies on the key file existing from that
    // moment.
    ASSERT_EQ(::stat(key_file.c_str(), &file_info), 0);
    ASSERT_EQ(::stat(key_file.parent_path().c_str(), &dir_info), 0);
    EXPECT_EQ(file_info.st_mode & 0777, 0600u);
    EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
    std::ifstream in(key_file);
    std::string key;
    std::getline(in, key);
    // 32 random bytes written as hexadecimal make 64 digits; getline leaves out a line end if
    // there is one.
    ASSERT_EQ(key.size(), 64u);
    if (start == 0) first_key = key;
    EXPECT_EQ(key, first_key) << "a restart keeps the key the shell already trusts";

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto response = client.Get("/health?challenge=" + challenge);
    ASSERT_TRUE(response);
    // The service was started with port 0, so this holds only if it signs the port it was actually
    // given.
    EXPECT_EQ(nlohmann::json::parse(response->body).value("proof", ""),
              proof_for(key, proof_message(challenge, port, own_user())));

    service.send_signal(SIGTERM);
    EXPECT_EQ(service.wait_exit(20s), 0);
  }
}

} // namespace
} // namespace plumdial::health
