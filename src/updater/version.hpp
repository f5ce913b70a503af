#pragma once
// Semantic version numbers (major.minor.patch with an optional pre-release), ordered as
// semantic versioning orders them; build metadata is ignored.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumdial::updater {

struct Version {
  unsigned long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre; // empty for a release
};

std::optional<Version> parse_version(std::string_view text);
std::strong_ordering compare(const Version &a, const Version &b);
inline bool operator<(const Version &a, const Version &b) { return compare(a, b) < 0; }
inline bool operator==(const Version &a, const Version &b) { return compare(a, b) == 0; }

} // namespace plumdial::updater
