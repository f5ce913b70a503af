/*
 * Checks the proof from its parts up to the full decision. Fixed vectors pin the HMAC and the
 * signed message, a table of health answers runs through proves_own_service, and real files with
 * different modes go through read_service_key. The last test feeds ok_body good and bad HTTP
 * answers.
 */
#include "service_proof.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace plumdial {
namespace {

namespace fs = std::filesystem;

// RFC 4231, test case 2: the construction is the standard HMAC-SHA256, which the service
// computes with another library.
TEST(ServiceProof, ProofIsHmacSha256) {
  EXPECT_EQ(expected_proof("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(ServiceProof, ChallengesAreFreshHexadecimal) {
  const auto first = new_challenge();
  const auto second = new_challenge();
  // 32 random bytes, two digits each.
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two equal 256-bit random values are so unlikely that this can't fail by chance.
  EXPECT_NE(first, second);
}

// The service's own copy of the message has the same vector (health_test.cpp): the two
// sides agree byte for byte.
TEST(ServiceProof, TheProofSignsTheChallengeThePortAndTheUser) {
  // The user is a literal here, so the expected digest holds whichever account runs the test.
  EXPECT_EQ(expected_proof("key-one", proof_message(std::string(64, 'a'), 47821, "1000")),
            "af3322588f926d944b246c8d4811103826f35518feb857ba05e3cfdd19cc6fc9");
  EXPECT_EQ(own_user(), std::to_string(::getuid()));
}

constexpr int kPort = 47821;

TEST(ServiceProof, OnlyAFreshProofUnderTheUsersKeyIsOurs) {
  const std::string key = "the-users-key";
  const std::string challenge = std::string(64, '1');
  // Plays the service: it signs correctly for whatever key, challenge and port it is given, so a
  // case can get one of them wrong. It uses the running user's id because the check does too.
  const auto signed_for = [&](std::string_view k, std::string_view c, int port = kPort) {
    return expected_proof(k, proof_message(c, port, own_user()));
  };
  // A null proof leaves the key out altogether, while any other value is stored with its own JSON
  // type.
  const auto health = [](nlohmann::json proof) {
    nlohmann::json body{{"status", "ok"}, {"service", "plumdial"}, {"version", "0.1"}};
    if (!proof.is_null()) body["proof"] = proof;
    return body.dump();
  };
  struct Case {
    const char *name;
    std::string body;
    std::optional<std::string> key;
    bool ours;
  };
  // Only the first row may pass. The other user id is made by adding a digit, 1000 becoming 10000,
  // and the shortened proof has 63 of its 64 digits, so it falls at the length check.
  const std::vector<Case> cases{
      {"our service", health(signed_for(key, challenge)), key, true},
      {"another user's service", health(signed_for("another-users-key", challenge)), key, false},
      {"a proof replayed from an earlier challenge", health(signed_for(key, std::string(64, '2'))), key, false},
      {"a relay in front of our service on another port", health(signed_for(key, challenge, kPort + 1)), key, false},
      {"a service of another user id with this key",
       health(expected_proof(key, proof_message(challenge, kPort, own_user() + "0"))), key, false},
      {"a proof of the challenge alone", health(expected_proof(key, challenge)), key, false},
      {"the old answer without a proof", health(nullptr), key, false},
      {"a proof that isn't text", health(42), key, false},
      {"a proof cut short", health(signed_for(key, challenge).substr(0, 63)), key, false},
      {"another program", R"({"service":"other","proof":")" + signed_for(key, challenge) + "\"}", key, false},
      {"not JSON", "<html>hello</html>", key, false},
      {"no key on this side", health(signed_for(key, challenge)), std::nullopt, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proves_own_service(c.body, c.key, challenge, kPort), c.ours);
  }
}

TEST(ServiceProof, TheKeyIsReadOnlyFromAPrivateFileOfThisUser) {
  const fs::path dir = fs::temp_directory_path() / ("plumdial-key-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is closed at the end of its statement, so the text is on file before anything reads
  // it. The explicit chmod sets the exact mode, whatever the umask of the run.
  const auto write = [&](const std::string &name, const std::string &text, mode_t mode) {
    const auto path = dir / name;
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path.string();
  };
  // The trailing line break isn't part of the key.
  EXPECT_EQ(read_service_key(write("private", "abc123\n", 0600)), "abc123");
  EXPECT_EQ(read_service_key(write("readable-by-others", "abc123\n", 0644)), std::nullopt);
  EXPECT_EQ(read_service_key(write("group-readable", "abc123\n", 0640)), std::nullopt);
  // An empty key counts as no key, even in a file with the right mode.
  EXPECT_EQ(read_service_key(write("empty", "", 0600)), std::nullopt);
  EXPECT_EQ(read_service_key((dir / "missing").string()), std::nullopt);
  // The link points to the file that was accepted above, so only the link itself can be the reason
  // for the refusal.
  fs::create_symlink(dir / "private", dir / "link");
  EXPECT_EQ(read_service_key((dir / "link").string()), std::nullopt) << "a link may point anywhere";
  // A directory can be opened for reading, so it is the regular-file check that stops it.
  fs::create_directory(dir / "directory");
  EXPECT_EQ(read_service_key((dir / "directory").string()), std::nullopt);
  EXPECT_EQ(service_key_path("/run/user/1000"), "/run/user/1000/plumdial/service.key");
  fs::remove_all(dir);
}

TEST(ServiceProof, OnlyASuccessfulAnswerHasABodyToJudge) {
  EXPECT_EQ(ok_body("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":1}"), "{\"a\":1}");
  // An empty body is still a body: the optional holds an empty view.
  EXPECT_EQ(ok_body("HTTP/1.0 200 OK\r\n\r\n"), "");
  EXPECT_EQ(ok_body("HTTP/1.1 404 Not Found\r\n\r\n{}"), std::nullopt);
  EXPECT_EQ(ok_body("HTTP/1.1 2000 OK\r\n\r\n{}"), std::nullopt);
  // These last two have no HTTP/1. status line; the empty text doesn't even have a line end.
  EXPECT_EQ(ok_body("SSH-2.0-OpenSSH_9.2\r\n"), std::nullopt);
  EXPECT_EQ(ok_body(""), std::nullopt);
}

} // namespace
} // namespace plumdial
