/*
 * Pins the password and e-mail rules through a table of passwords with their expected reasons,
 * plus direct checks at the length limits and on malformed input. The calls are plain functions,
 * so no test needs a server or a database.
 */
#include "auth/credentials.hpp"

#include <gtest/gtest.h>

namespace plumdial::auth {
namespace {

struct PasswordCase {
  std::string password;
  std::string reason; // empty: strong enough
};

class PasswordStrength : public ::testing::TestWithParam<PasswordCase> {};

// ASSERT_TRUE stops the case before weak is dereferenced when a password is wrongly accepted.
// Comparing the whole vector also catches an extra reason.
TEST_P(PasswordStrength, NamesTheReasonForAWeakPassword) {
  auto weak = weak_password(GetParam().password);
  if (GetParam().reason.empty()) {
    EXPECT_FALSE(weak) << GetParam().password;
  } else {
    ASSERT_TRUE(weak) << GetParam().password;
    EXPECT_EQ(weak->reasons, std::vector<std::string>{GetParam().reason});
  }
}

// Several rows sit next to a rule's edge: "73915284" has eight distinct digits but one class,
// while "plum-tree" passes because the hyphen adds a second class to "plumtree".
INSTANTIATE_TEST_SUITE_P(Passwords, PasswordStrength,
                         ::testing::Values(PasswordCase{"", "length"}, PasswordCase{"abc12!", "length"},
                                           // Seven characters that take 14 bytes: length counts characters.
                                           PasswordCase{"ééééééé", "length"}, PasswordCase{"Password", "pwned"},
                                           PasswordCase{"12345678", "pwned"}, PasswordCase{"qwertyui", "pwned"},
                                           PasswordCase{"hgfedcba", "pwned"}, PasswordCase{"plumtree", "characters"},
                                           PasswordCase{"aaaa1111", "characters"},
                                           PasswordCase{"73915284", "characters"}, PasswordCase{"plum-tree", ""},
                                           PasswordCase{"Plumtree7", ""}, PasswordCase{"correct horse battery", ""},
                                           PasswordCase{"ünïcödé-42", ""}));

TEST(PasswordLimits, CountCharactersAndRefuseBrokenUtf8) {
  EXPECT_EQ(password_characters("plum"), 4u);
  // Three characters of three bytes and one of four: 13 bytes, counted as 4.
  EXPECT_EQ(password_characters("日本語🙂"), 4u);
  EXPECT_FALSE(password_characters("\xff\xfe"));
  EXPECT_FALSE(password_characters("abc\xe6\x97")); // cut in the middle of a character
  EXPECT_FALSE(password_too_long(std::string(128, 'a')));
  // 129 bytes are well within the byte limit, so the character count refuses this one; the next is
  // refused on bytes alone.
  EXPECT_TRUE(password_too_long(std::string(129, 'a')));
  EXPECT_TRUE(password_too_long(std::string(100000, 'a')));
}

TEST(EmailAddresses, AreNormalisedAndCheckedForShape) {
  EXPECT_EQ(normalize_email("  Ann.Lee@Example.COM \t"), "ann.lee@example.com");
  for (std::string good : {"ann@example.com", "a+tag@sub.example.org"}) EXPECT_TRUE(plausible_email(good)) << good;
  for (std::string bad : {"", "ann", "@example.com", "ann@", "ann@example", "ann@@example.com", "ann@.com",
                          "ann@example.", "a nn@example.com", "ann@example.com\r\nBcc: x@y.z", "<a@b.c>"}) {
    EXPECT_FALSE(plausible_email(bad)) << bad;
  }
  // 64 + 1 + 185 + 4 = 254, exactly the limit; one more "b" tips it over.
  EXPECT_TRUE(plausible_email(std::string(64, 'a') + "@" + std::string(185, 'b') + ".com"));  // 254
  EXPECT_FALSE(plausible_email(std::string(64, 'a') + "@" + std::string(186, 'b') + ".com")); // 255
}

} // namespace
} // namespace plumdial::auth
