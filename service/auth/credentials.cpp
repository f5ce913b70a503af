/*
 * Puts e-mail addresses into one comparable form and judges addresses and passwords by rules
 * alone, keeping no state between calls. password_characters walks the UTF-8 bytes for both
 * password_too_long and weak_password, which treat undecodable input differently. weak_password
 * tests length first, then known guesses, then variety, and returns at the first failure, so its
 * answer holds a single reason. plausible_email trims nothing: an address with spaces around it
 * passes only after normalize_email.
 */
#include "auth/credentials.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace plumdial::auth {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The head of every published list of leaked passwords, at or above the
// minimum length. The full lists can't ship inside the service; these catch
// the guesses an attacker tries first.
constexpr std::array<std::string_view, 24> kCommonPasswords = {
    "password", "password1", "password12", "password123", "passw0rd", "p@ssw0rd", "iloveyou", "sunshine",
    "princess", "football",  "baseball",   "welcome1",    "trustno1", "superman", "starwars", "whatever",
    "letmein1", "qwerty123", "1q2w3e4r",   "1qaz2wsx",    "zaq12wsx", "aa123456", "admin123", "plumdial",
};

// Runs a person types without thinking: along the keyboard or counting.
constexpr std::array<std::string_view, 4> kRuns = {
    "abcdefghijklmnopqrstuvwxyz",
    "qwertyuiopasdfghjklzxcvbnm",
    "01234567890",
    "09876543210",
};

// A match means the whole password lies inside one run, forwards or backwards: "hgfedcba" is found
// in the reversed alphabet. An empty string would match too, but weak_password has refused it by
// length before this is called.
bool is_run(const std::string &password) {
  return std::ranges::any_of(kRuns, [&](std::string_view run) {
    std::string reversed(run.rbegin(), run.rend());
    return run.find(password) != std::string_view::npos || reversed.find(password) != std::string::npos;
  });
}

} // namespace

std::string normalize_email(std::string_view email) {
  while (!email.empty() && std::isspace(static_cast<unsigned char>(email.front()))) email.remove_prefix(1);
  while (!email.empty() && std::isspace(static_cast<unsigned char>(email.back()))) email.remove_suffix(1);
  return lower(email);
}

bool plausible_email(std::string_view email) {
  if (email.empty() || email.size() > kMaxEmailLength) return false;
  const auto at = email.find('@');
  if (at == 0 || at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return false;
  const auto domain = email.substr(at + 1);
  const auto dot = domain.find('.');
  // The order guards back(): for "ann@" the domain is empty, find gives npos and the test stops
  // before reading a last character.
  if (dot == 0 || dot == std::string_view::npos || domain.back() == '.') return false;
  return std::ranges::none_of(email, [](unsigned char c) {
    return c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == '"' || c == ',' || c == ';' || c == '\\';
  });
}

std::optional<std::size_t> password_characters(std::string_view password) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < password.size(); ++count) {
    const auto lead = static_cast<unsigned char>(password[i]);
    std::size_t continuation;
    if (lead < 0x80)
      continuation = 0;
    else if ((lead >> 5) == 0x6)
      continuation = 1;
    else if ((lead >> 4) == 0xe)
      continuation = 2;
    else if ((lead >> 3) == 0x1e)
      continuation = 3;
    else
      return std::nullopt;
    // The lead byte takes one of the remaining bytes, hence >= and not >. "abc\xe6\x97" has 2
    // bytes left at i = 3 but needs 2 after the lead, so it is refused before the loop below could
    // read past the end.
    if (continuation >= password.size() - i) return std::nullopt;
    for (std::size_t k = 1; k <= continuation; ++k) {
      if ((static_cast<unsigned char>(password[i + k]) & 0xc0) != 0x80) return std::nullopt;
    }
    i += continuation + 1;
  }
  return count;
}

bool password_too_long(std::string_view password) {
  if (password.size() > kMaxPasswordBytes) return true;
  auto characters = password_characters(password);
  // Undecodable bytes within the byte limit are not reported as too long.
  return characters && *characters > kMaxPasswordCharacters;
}

std::optional<WeakPassword> weak_password(std::string_view password) {
  // Undecodable input is measured in bytes instead, so it still gets a verdict.
  const auto characters = password_characters(password).value_or(password.size());
  if (characters < kMinPasswordCharacters) {
    return WeakPassword{{"length"}, "Password should be at least 8 characters."};
  }
  const auto folded = lower(password);
  if (std::ranges::find(kCommonPasswords, folded) != kCommonPasswords.end() || is_run(folded)) {
    return WeakPassword{{"pwned"}, "Password is known to be weak and easy to guess, please choose a different one."};
  }

  bool lower_case = false, upper_case = false, digit = false, other = false;
  for (unsigned char c : password) {
    if (std::islower(c))
      lower_case = true;
    else if (std::isupper(c))
      upper_case = true;
    else if (std::isdigit(c))
      digit = true;
    else
      other = true;
  }
  const int classes = lower_case + upper_case + digit + other;
  const std::set<char> distinct(password.begin(), password.end());
  // "aaaa1111" has two classes but only two distinct values, so it fails; at 16 characters neither
  // test applies.
  if (characters < 16 && (classes < 2 || distinct.size() < 5)) {
    return WeakPassword{{"characters"},
                        "Password should contain letters together with numbers or symbols, or be at least 16 "
                        "characters long."};
  }
  return std::nullopt;
}

} // namespace plumdial::auth
