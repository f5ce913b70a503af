// What an acceptable e-mail address and password look like. Pure rules, so
// the sign-up endpoint, the sign-in page and the reset page judge alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumdial::auth {

inline constexpr std::size_t kMaxEmailLength = 254; // the longest address SMTP carries
inline constexpr std::size_t kMinPasswordCharacters = 8;
inline constexpr std::size_t kMaxPasswordCharacters = 128;
inline constexpr std::size_t kMaxPasswordBytes = 512; // 128 characters of four UTF-8 bytes each

// Trimmed and lower-cased: addresses are matched without regard to case.
std::string normalize_email(std::string_view email);

// A plausible address: one "@", a non-empty local part, a domain with a dot,
// no spaces or control characters, at most kMaxEmailLength. Whether it is
// deliverable only the confirmation mail can tell.
bool plausible_email(std::string_view email);

// A password's length in characters (UTF-8 code points), or nothing when it
// isn't valid UTF-8.
std::optional<std::size_t> password_characters(std::string_view password);

bool password_too_long(std::string_view password);
// What a password over that length is answered with.
inline constexpr std::string_view kPasswordTooLong = "Password should be at most 128 characters.";

struct WeakPassword {
  // The reasons, named as the client library knows them: "length",
  // "characters", "pwned".
  std::vector<std::string> reasons;
  std::string message;
};

// Nothing when the password is strong enough. Too simple means fewer than
// kMinPasswordCharacters; or a password shorter than 16 characters drawn from
// one class of characters only (only lower-case letters, only digits, …) or
// from fewer than 5 distinct characters; or one of the passwords every
// guessing list starts with, or a keyboard or counting run.
std::optional<WeakPassword> weak_password(std::string_view password);

} // namespace plumdial::auth
