// The check and the download against a real HTTPS server on loopback, whose certificate comes
// from a certificate authority made for the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "texts.hpp"
#include "update_fixtures.hpp"
#include "updater.hpp"

namespace plumdial::updater {
namespace {

namespace fs = std::filesystem;

// Members are built in the order they are declared, and each needs the one before: the authority
// writes its certificates into the folder, and the server loads them. Destruction runs in reverse,
// so the server has stopped before the folder is deleted. Keep that order when adding members.
class UpdateServer : public ::testing::Test {
protected:
  testing::TemporaryFolder folder;
  testing::TestAuthority authority{folder.path()};
  testing::HttpsServer server{authority};
  testing::SigningKey key = testing::SigningKey::generate();
  // The random padding barely compresses, so the archive stays near 200000 bytes and arrives in
  // many pieces rather than one.
  std::string archive = testing::make_release("0.2.0", "linux-x86_64", 200000);

  // Trusts the test's own key in place of the built-in one. `ca_file` is a parameter so that a
  // test can leave out the authority and have the server's certificate refused.
  Settings settings(const std::string &ca_file) {
    Settings s{server.url("/latest.json"), "0.1.19", {*parse_public_key(key.public_base64())}, ca_file};
    return s;
  }
  // The values are pasted into the JSON without escaping, which works because versions, paths and
  // base64 contain no quotes or backslashes.
  std::string manifest(const std::string &version, const std::string &signature,
                       const std::string &path = "/a.tar.gz") {
    return R"({"version":")" + version +
           R"(","notes":"New.","pub_date":"2027-01-02T00:00:00Z","platforms":{"linux-x86_64":{"url":")" +
           server.url(path) + R"(","signature":")" + signature + R"("}}})";
  }
};

TEST_F(UpdateServer, FindsDownloadsAndVerifiesAnUpdateWithProgressInOrder) {
  server.serve("/latest.json", manifest("0.2.0", key.sign(archive)));
  server.serve("/a.tar.gz", archive);
  auto found = check(settings(authority.ca_file));
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.2.0");
  std::vector<std::string> events;
  // -1 stands for a missing length, so the size comparison below fails if the server's announced
  // length is not passed on.
  std::int64_t total = -1, received = 0;
  DownloadEvents recorder{[&](std::optional<std::int64_t> length) {
                            events.push_back("Started");
                            total = length.value_or(-1);
                          },
                          [&](std::int64_t chunk) {
                            // Consecutive pieces are folded into one entry, since their number
                            // depends on the network. The expected list then checks the order
                            // alone. `back` needs a non-empty list, so this relies on "Started"
                            // being reported first.
                            if (events.back() != "Progress") events.push_back("Progress");
                            received += chunk;
                          },
                          [&] { events.push_back("Finished"); }};
  const std::string path = folder.path() + "/download";
  auto done = download_verified(settings(authority.ca_file), **found, path, recorder);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(events, (std::vector<std::string>{"Started", "Progress", "Finished"}));
  EXPECT_EQ(total, static_cast<std::int64_t>(archive.size()));
  // The pieces must add up to the announced length, which shows that chunks are reported as
  // increments and not as running totals.
  EXPECT_EQ(received, total);
  EXPECT_EQ(testing::read_file(path), archive);
}

TEST_F(UpdateServer, NoNewerVersionIsNoUpdate) {
  // The equal version checks the boundary, and 0.1.2 checks that parts compare as numbers: 2 is
  // below 19, while a comparison as text would put "0.1.2" after "0.1.19" and offer it.
  for (const char *version : {"0.1.19", "0.1.2"}) {
    server.serve("/latest.json", manifest(version, key.sign(archive)));
    auto found = check(settings(authority.ca_file));
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_FALSE(found->has_value()) << version;
  }
}

TEST_F(UpdateServer, DownloadFaultsLeaveNoFileAndSayWhy) {
  const std::string good = key.sign(archive);
  auto stranger = testing::SigningKey::generate();
  server.serve("/a.tar.gz", archive);
  std::string tampered = archive;
  // Flips one bit in the middle, so the size stays the same and the hash alone reveals the change.
  tampered[tampered.size() / 2] ^= 1;
  server.serve("/tampered.tar.gz", tampered);
  server.serve("/truncated.tar.gz", archive.substr(0, archive.size() - 100)); // a whole answer, but short
  server.serve_cut("/cut.tar.gz", archive, archive.size() / 3);               // the server goes away mid-way
  // The messages show which stage refuses. A shortened body with a matching announced length is a
  // complete download and fails at the signature; a connection cut before the announced length is
  // already a failed download.
  struct Case {
    const char *name;
    std::string path;
    std::string signature;
    std::string ca_file;
    std::string_view message;
  } cases[] = {
      {"tampered archive", "/tampered.tar.gz", good, authority.ca_file, texts::signature_mismatch},
      {"signed by another key", "/a.tar.gz", stranger.sign(archive), authority.ca_file, texts::unknown_key},
      {"truncated download", "/truncated.tar.gz", good, authority.ca_file, texts::signature_mismatch},
      {"server gone mid-download", "/cut.tar.gz", good, authority.ca_file, texts::download_failed},
      {"certificate the system does not trust", "/a.tar.gz", good, "", texts::download_failed},
      {"missing archive", "/none.tar.gz", good, authority.ca_file, texts::download_failed},
  };
  for (const auto &c : cases) {
    // Reads the manifest directly instead of through `check`, so the case with the untrusted
    // certificate reaches the download rather than failing while the manifest is fetched.
    auto offer = read_manifest(manifest("0.2.0", c.signature, c.path));
    ASSERT_TRUE(offer) << c.name;
    const std::string path = folder.path() + "/download";
    // The empty events show that callbacks are optional.
    auto done = download_verified(settings(c.ca_file), *offer, path, {});
    ASSERT_FALSE(done) << c.name;
    // Compares beginnings, because `download_failed` is followed by a reason that varies.
    EXPECT_TRUE(done.error().message.starts_with(c.message)) << c.name << ": " << done.error().message;
    // All cases download to the same path, so a file left behind by one would be found here.
    EXPECT_FALSE(fs::exists(path)) << c.name;
  }
}

TEST_F(UpdateServer, TheDownloadIsBoundedInSize) {
  server.serve("/a.tar.gz", archive);
  const std::string path = folder.path() + "/download";
  std::int64_t received = 0;
  DownloadEvents events{{}, [&](std::int64_t chunk) { received += chunk; }};
  // The announced length is over the bound: refused before any byte is taken.
  auto announced = fetch_file(server.url("/a.tar.gz"), path,
                              {static_cast<std::int64_t>(archive.size()) - 1, 10000, authority.ca_file}, events);
  ASSERT_FALSE(announced);
  EXPECT_EQ(announced.error().message, texts::too_large);
  // Shows that the refusal came from the announced length, before the progress callback saw any
  // data.
  EXPECT_EQ(received, 0);
  // The bound is inclusive: an archive of exactly the permitted size passes, while the call above,
  // with a bound one byte lower, is refused. `received` is still 0 here, so the total below counts
  // this download alone.
  auto fits = fetch_file(server.url("/a.tar.gz"), path,
                         {static_cast<std::int64_t>(archive.size()), 10000, authority.ca_file}, events);
  EXPECT_TRUE(fits);
  EXPECT_EQ(received, static_cast<std::int64_t>(archive.size()));
}

TEST_F(UpdateServer, ManifestFaultsAreCheckFailures) {
  // The connection itself succeeds here, so the error can come only from reading the body.
  server.serve("/latest.json", "{not json");
  EXPECT_EQ(check(settings(authority.ca_file)).error().message, texts::manifest_unreadable);
  server.serve("/latest.json", manifest("0.2.0", key.sign(archive)));
  // An empty `ca_file` falls back to the system's authorities, which don't know the one made for
  // this test. The manifest is valid by now, so the certificate is the one thing left to fail.
  auto untrusted = check(settings(""));
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().message.starts_with(texts::download_failed));
  Settings plain = settings(authority.ca_file);
  // Points at the same port, which speaks TLS. Expecting exactly `plain_http` rather than a failed
  // download shows that the address is refused for its scheme.
  plain.endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/latest.json";
  EXPECT_EQ(check(plain).error().message, texts::plain_http);
}

} // namespace
} // namespace plumdial::updater
