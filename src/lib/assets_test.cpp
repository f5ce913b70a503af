/*
 * Checks the path rules and the type lookup on literal inputs, then runs the lookup and
 * decompression over the table the build embeds. The last test feeds decompress a hand-made entry
 * instead, so the failure path does not depend on the build.
 */
#include "assets.hpp"

#include <gtest/gtest.h>

namespace plumdial {
namespace {

TEST(AssetPaths, EntryPageAndSafePathsOnly) {
  EXPECT_EQ(asset_path_for(""), "/index.html");
  EXPECT_EQ(asset_path_for("/"), "/index.html");
  EXPECT_EQ(asset_path_for("/assets/index-1a2b.js"), "/assets/index-1a2b.js");
  // Each entry breaks a rule of its own kind: dot segments, an empty segment at the start or the
  // end, percent-encoding, no leading slash, a backslash, a query.
  for (const char *bad : {"/../etc/passwd", "/assets/../../x", "/./index.html", "//index.html", "/assets/", "/%2e%2e/x",
                          "assets/x.js", "/a\\b", "/index.html?x=1"})
    EXPECT_FALSE(asset_path_for(bad)) << bad;
}

TEST(MimeTypes, FollowTheExtension) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/assets/index-x.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/assets/index-x.css"), "text/css");
  EXPECT_EQ(mime_type_for("/assets/geist-latin-wght-normal-x.woff2"), "font/woff2");
  // The only dot is in the directory name, so it must not count as an extension.
  EXPECT_EQ(mime_type_for("/a.b/file"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/LICENSE"), "application/octet-stream");
}

// The generated table is the real build output: every entry must decompress to its size,
// and the entry page must load its script as a module.
TEST(EmbeddedAssets, HoldTheBuiltWebUi) {
  auto assets = embedded_assets();
  const EmbeddedAsset *index = find_asset(assets, "/index.html");
  ASSERT_NE(index, nullptr);
  auto html = decompress(*index);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("id=\"root\""), std::string::npos);
  EXPECT_NE(html->find("type=\"module\""), std::string::npos);
  bool has_font = false;
  for (const auto &asset : assets) {
    auto body = decompress(asset);
    ASSERT_TRUE(body) << asset.path;
    EXPECT_EQ(body->size(), asset.size) << asset.path;
    // Data that does not shrink can come out of brotli slightly larger than it went in, so a
    // little overhead is tolerated: a 100-byte file may take up to 115 bytes.
    EXPECT_LT(asset.compressed.size(), asset.size + 16) << asset.path;
    has_font = has_font || asset.mime_type == "font/woff2";
  }
  EXPECT_TRUE(has_font);
}

// Either a decoder error or an output length other than the stated 40 bytes must yield nothing,
// never a partly filled string.
TEST(EmbeddedAssets, DamagedDataIsRefused) {
  const EmbeddedAsset damaged{"/x.js", "text/javascript", "\x1b\x03\x00\xf8garbage", 40};
  EXPECT_FALSE(decompress(damaged));
}

} // namespace
} // namespace plumdial
