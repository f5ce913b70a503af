/*
 * Checks the URL rules through small tables of input and expected result. Each test covers one
 * question: which links may open outside the app, which fields a mail link keeps, which deep links
 * are accepted, which URLs belong to the app, what a URL's origin is, and how text is made
 * printable. Refused input shows up as false, an empty result or an empty origin, depending on the
 * function.
 */
#include "url_policy.hpp"

#include <gtest/gtest.h>

namespace plumdial {
namespace {

TEST(ExternalUrls, OnlyWebMailAndPhoneLinksOpen) {
  struct Case {
    const char *url;
    bool opens;
  };
  const Case cases[] = {
      {"https://plumdial.app/terms", true},
      {"http://127.0.0.1:47821/privacy", true},
      {"HTTPS://Example.com", true},
      {"mailto:hello@example.com", true},
      {"tel:+351210000000", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"app.plumdial.desktop://auth/callback", false},
      {"smb://server/share", false},
      {"https://", false},
      {"mailto:", false},
      {" https://example.com", false},
      {"https://exa mple.com", false},
      {"", false},
      {"not a url", false},
  };
  // Streaming the URL names the failing row, and EXPECT lets the remaining rows run.
  for (const auto &c : cases) EXPECT_EQ(is_external_url(c.url), c.opens) << c.url;
}

TEST(ExternalUrls, MailLinksCarryOnlyTheFieldsOfAMessage) {
  // Each pair is the link given and the link expected back. In the fourth row %61ttach decodes to
  // attach, so names have to be compared after decoding, while the kept fields retain their own
  // spelling and escapes.
  const std::pair<const char *, const char *> cases[] = {
      {"mailto:ana@example.com?subject=Lunch&body=At%201%3F", "mailto:ana@example.com?subject=Lunch&body=At%201%3F"},
      {"mailto:ana@example.com?attach=/etc/passwd", "mailto:ana@example.com"},
      {"mailto:ana@example.com?subject=Hi&attachment=file:///home/ana/.ssh/id_ed25519&cc=bo@example.com",
       "mailto:ana@example.com?subject=Hi&cc=bo@example.com"},
      {"mailto:ana@example.com?%61ttach=%2Fetc%2Fshadow&Subject=Hi", "mailto:ana@example.com?Subject=Hi"},
      {"mailto:ana@example.com?X-Header=1&In-Reply-To=%3Cid%40x%3E", "mailto:ana@example.com?In-Reply-To=%3Cid%40x%3E"},
  };
  for (const auto &[given, opened] : cases) EXPECT_EQ(external_url(given), std::string(opened)) << given;
  // The field filter is for mail links: a web query with the same name passes unchanged.
  EXPECT_EQ(external_url("https://example.com/?attach=x"), "https://example.com/?attach=x");
}

TEST(DeepLinks, OnlyWellFormedLinksWithTheAppSchemeReachThePage) {
  constexpr std::string_view scheme = "app.plumdial.desktop";
  EXPECT_EQ(accept_deep_link("app.plumdial.desktop://auth/callback?code=abc", scheme),
            "app.plumdial.desktop://auth/callback?code=abc");
  // The scheme matches in either case, and the link comes back as it was written.
  EXPECT_EQ(accept_deep_link("APP.Plumdial.Desktop://auth/google-connected", scheme),
            "APP.Plumdial.Desktop://auth/google-connected");
  for (const char *bad : {"https://auth/callback", "file:///home/user/plumdial", "app.plumdial.desktop",
                          "app.plumdial.desktop://auth/call back", "app.plumdial.desktop://au\x01th", ""})
    EXPECT_FALSE(accept_deep_link(bad, scheme)) << bad;
  // The explicit length carries the NUL into the view: 20 bytes of scheme, 3 of "://", the a and
  // the NUL make 25. Built from the bare literal, the view would stop before the NUL.
  EXPECT_FALSE(accept_deep_link(std::string_view("app.plumdial.desktop://a\0b", 25), scheme));
}

TEST(AppOrigin, MatchesTheOriginExactly) {
  constexpr std::string_view origin = "app://localhost";
  EXPECT_TRUE(is_app_url("app://localhost/index.html", origin));
  EXPECT_TRUE(is_app_url("app://localhost", origin));
  // A plain prefix test would accept this host and the port below.
  EXPECT_FALSE(is_app_url("app://localhost.evil/index.html", origin));
  EXPECT_FALSE(is_app_url("app://localhost:8080/", origin));
  EXPECT_FALSE(is_app_url("https://localhost/", origin));
}

TEST(Origins, AreSchemeHostAndPort) {
  EXPECT_EQ(origin_of("app://localhost/index.html"), "app://localhost");
  // Scheme in lower case, port kept, path and query dropped.
  EXPECT_EQ(origin_of("HTTP://127.0.0.1:47821/api/x?y"), "http://127.0.0.1:47821");
  EXPECT_EQ(origin_of("mailto:a@b.c"), "");
  EXPECT_EQ(origin_of("about:blank"), "");
}

TEST(Printable, EscapesControlCharactersAndCutsLongText) {
  EXPECT_EQ(printable("a\nb\x1b[31m"), "a\\x0ab\\x1b[31m");
  // The cut keeps 512 bytes and then adds the ellipsis, which takes several bytes in UTF-8.
  EXPECT_EQ(printable(std::string(600, 'x')).size(), 512u + std::string("…").size());
}

} // namespace
} // namespace plumdial
