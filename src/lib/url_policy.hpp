#pragma once
// Which URLs the shell lets through: what the page may open with the system handler,
// which deep links reach the page, and where the main web view may navigate.
#include <optional>
#include <string>
#include <string_view>

namespace plumdial {

// The URL to hand to the system's handler: http, https, mailto and tel URLs
// that parse; everything else stays closed. A mailto link keeps only the
// fields of a message (to, cc, bcc, subject, body, in-reply-to): mail
// programs read others such as attach=/etc/passwd as files to send.
std::optional<std::string> external_url(std::string_view url);
inline bool is_external_url(std::string_view url) { return external_url(url).has_value(); }

// A deep link is a well-formed URL with the application scheme (compared without case).
// Answers the URL as given, or nothing when it must not reach the page.
std::optional<std::string> accept_deep_link(std::string_view url, std::string_view app_scheme);

// True for URLs on the page's own origin (scheme and host compared exactly).
bool is_app_url(std::string_view url, std::string_view app_origin);

// The origin (scheme://host[:port]) of a URL, or empty when it has none.
std::string origin_of(std::string_view url);

// Text safe to print on one log line: control characters escaped, long input cut.
std::string printable(std::string_view text);

} // namespace plumdial
