#pragma once
// Which URLs the shell lets through: what the page may open with the system handler,
// which deep links reach the page, and where the main web view may navigate.
#include <optional>
#include <string>
#include <string_view>

namespace plumdial {

// http, https, mailto and tel URLs that parse; everything else stays closed.
bool is_external_url(std::string_view url);

// A deep link is a well-formed URL with the application scheme (compared without case).
// Answers the URL as given, or nothing when it must not reach the page.
std::optional<std::string> accept_deep_link(std::string_view url, std::string_view app_scheme);

// True for URLs on the page's own origin (scheme and host compared exactly).
bool is_app_url(std::string_view url, std::string_view app_origin);

// The origin (scheme://host[:port]) of a URL, or empty when it has none.
std::string origin_of(std::string_view url);

// Text safe to print on one log line: control characters escaped, long input cut.
std::string printable(std::string_view text);

}  // namespace plumdial
