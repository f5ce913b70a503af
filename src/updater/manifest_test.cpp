/*
 * Checks how manifest text becomes an offer, with 0.1.19 as the running version throughout. Both
 * tests go through newer_offer, so they cover read_manifest and the version comparison together.
 * One reads a good manifest back field by field; the other runs a table of faulty ones and expects
 * the exact message for each.
 */
#include <gtest/gtest.h>

#include "manifest.hpp"
#include "texts.hpp"

namespace plumdial::updater {
namespace {

// The arguments go in unescaped, so they must not contain quotes or backslashes. The signature can
// be an arbitrary string, since reading a manifest checks only that one is there.
std::string manifest(const std::string &version, const std::string &platform = "linux-x86_64",
                     const std::string &url = "https://downloads.example/plumdial.tar.gz") {
  return R"({"version":")" + version + R"(","notes":"Faster week view.","pub_date":"2027-01-02T10:00:00Z",
             "platforms":{")" +
         platform + R"(":{"url":")" + url + R"(","signature":"c2ln"}}})";
}

TEST(Manifest, ReadsThisPlatformsEntry) {
  auto offer = newer_offer(manifest("0.2.0"), "0.1.19");
  ASSERT_TRUE(offer) << offer.error().message;
  EXPECT_EQ(offer->version, "0.2.0");
  EXPECT_EQ(offer->notes, "Faster week view.");
  EXPECT_EQ(offer->url, "https://downloads.example/plumdial.tar.gz");
  EXPECT_EQ(offer->signature, "c2ln");
}

TEST(Manifest, FaultsAreRefusedWithTheirReason) {
  // Against the running 0.1.19, build metadata `+7` does not raise the version and `-rc.1` ranks
  // below it, so both count as not newer.
  struct Case {
    const char *name;
    std::string text;
    std::string_view message;
  } cases[] = {
      {"invalid JSON", "{\"version\": ", texts::manifest_unreadable},
      {"not an object", "[1,2]", texts::manifest_incomplete},
      {"no version", R"({"platforms":{}})", texts::manifest_incomplete},
      {"bad version", manifest("latest"), texts::bad_version},
      {"lower version", manifest("0.1.18"), texts::not_newer},
      {"equal version", manifest("0.1.19"), texts::not_newer},
      {"equal with build metadata", manifest("0.1.19+7"), texts::not_newer},
      {"pre-release of the running one", manifest("0.1.19-rc.1"), texts::not_newer},
      {"other platform only", manifest("0.2.0", "darwin-aarch64"), texts::no_platform},
      {"plain http", manifest("0.2.0", "linux-x86_64", "http://downloads.example/p.tar.gz"), texts::plain_http},
      {"file URL", manifest("0.2.0", "linux-x86_64", "file:///etc/passwd"), texts::plain_http},
      {"entry without signature", R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://a/b"}}})",
       texts::manifest_incomplete},
  };
  for (const auto &c : cases) {
    auto offer = newer_offer(c.text, "0.1.19");
    EXPECT_EQ(offer ? "accepted" : offer.error().message, c.message) << c.name;
  }
}

} // namespace
} // namespace plumdial::updater
