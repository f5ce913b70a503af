#include "auth/redirects.hpp"

#include <algorithm>
#include <cctype>

namespace plumdial::auth {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool scheme_char(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }

bool host_char(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']'; }

bool path_char(unsigned char c) { return std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '~' || c == '.'; }

bool query_char(unsigned char c) { return c > ' ' && c < 0x7f && c != '#' && c != '\\'; }

} // namespace

std::optional<RedirectTarget> parse_redirect(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  auto scheme = url.substr(0, separator);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front())) || !std::ranges::all_of(scheme, scheme_char)) {
    return std::nullopt;
  }
  auto rest = url.substr(separator + 3);
  const auto path_start = rest.find('/');
  if (path_start == std::string_view::npos) return std::nullopt;
  auto host = rest.substr(0, path_start);
  if (host.empty() || !std::ranges::all_of(host, host_char)) return std::nullopt; // no "@", no "\"
  rest = rest.substr(path_start);

  std::string_view path = rest;
  std::string_view query;
  if (auto mark = rest.find('?'); mark != std::string_view::npos) {
    path = rest.substr(0, mark);
    query = rest.substr(mark + 1);
  }
  if (!std::ranges::all_of(path, path_char) || !std::ranges::all_of(query, query_char)) return std::nullopt;
  // "/auth/../evil" or "/auth/./callback" would name another path once a
  // browser normalises it.
  for (std::size_t start = 0; start <= path.size();) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return RedirectTarget{lower(scheme), lower(host), std::string(path), std::string(query)};
}

RedirectPolicy RedirectPolicy::standard(const std::vector<std::string> &own_origins) {
  RedirectPolicy policy;
  policy.allow(kAppCallback);
  for (const auto &origin : own_origins) {
    policy.allow(origin + "/auth/callback");
    policy.allow(origin + "/auth/reset-password");
  }
  return policy;
}

void RedirectPolicy::allow(std::string_view url) {
  if (auto target = parse_redirect(url)) entries_.push_back(std::move(*target));
}

bool RedirectPolicy::allows(std::string_view url) const {
  auto target = parse_redirect(url);
  if (!target) return false;
  return std::ranges::any_of(entries_, [&](const RedirectTarget &entry) {
    return entry.scheme == target->scheme && entry.host == target->host && entry.path == target->path;
  });
}

std::string with_query_parameter(std::string_view url, std::string_view name, std::string_view value) {
  std::string out(url);
  if (out.find('?') == std::string::npos) {
    out.push_back('?');
  } else if (out.back() != '?' && out.back() != '&') {
    out.push_back('&');
  }
  return out + percent_encode(name) + "=" + percent_encode(value);
}

} // namespace plumdial::auth
