/*
 * Decides which URLs may leave for a system handler, reach the page as deep links or count as the
 * page's own, and prepares text for logging. Most checks go through parse, which tests the
 * characters and then lets GLib split the URL; is_app_url compares plain text instead. Accepted
 * URLs are returned as they came, except mailto links, which are rebuilt from their path and the
 * permitted query fields.
 */
#include "url_policy.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace plumdial {

namespace {

// Lets unique_ptr give back the one reference that g_uri_parse hands over.
struct UriDeleter {
  void operator()(GUri *uri) const { g_uri_unref(uri); }
};
using Uri = std::unique_ptr<GUri, UriDeleter>;

// GLib's parser is lenient about spaces and control characters; a URL we act on holds
// only the characters RFC 3986 allows (anything else arrives percent-encoded).
bool is_uri_text(std::string_view text) {
  static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return g_ascii_isalnum(c) || allowed.find(c) != std::string_view::npos;
  });
}

Uri parse(std::string_view text) {
  if (!is_uri_text(text)) return nullptr;
  // A string_view need not end in a zero byte, which GLib's parser needs.
  std::string copy(text);
  return Uri(g_uri_parse(copy.c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

// Changes ASCII letters only, whatever the locale, which is enough for schemes and field names.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  return out;
}

} // namespace

// The mailto link with only the fields of a message in its query.
std::string message_fields_only(GUri *uri) {
  // Built from path and query alone, so a fragment is dropped. For example,
  // subject=Hi&attach=x&cc=a keeps subject=Hi&cc=a.
  std::string out = "mailto:" + std::string(g_uri_get_path(uri));
  const char *query = g_uri_get_query(uri);
  if (!query) return out;
  static constexpr std::string_view kFields[] = {"to", "cc", "bcc", "subject", "body", "in-reply-to"};
  std::string kept;
  std::string_view rest(query);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // Without an equals sign this is npos, and the min below then takes the whole pair as the
    // name.
    const auto name_end = pair.find('=');
    // Names are compared decoded: %61ttach is attach too.
    char *name = g_uri_unescape_segment(pair.data(), pair.data() + std::min(name_end, pair.size()), nullptr);
    // The name is null when its escapes are malformed; such a field is dropped too.
    const bool field = name && std::find(std::begin(kFields), std::end(kFields), lower(name)) != std::end(kFields);
    g_free(name);
    if (!field) continue;
    // The pair is kept encoded: decoding %26 in a subject would add a separator and start a new
    // field.
    kept += (kept.empty() ? "" : "&") + std::string(pair);
  }
  return kept.empty() ? out : out + "?" + kept;
}

std::optional<std::string> external_url(std::string_view url) {
  Uri uri = parse(url);
  if (!uri) return std::nullopt;
  const std::string scheme = lower(g_uri_get_scheme(uri.get()));
  if (scheme == "http" || scheme == "https") {
    const char *host = g_uri_get_host(uri.get());
    if (host && *host) return std::string(url);
    return std::nullopt;
  }
  // A bare tel: or mailto: names nobody to reach. This also refuses a mailto link with its
  // recipients only in the query.
  if (*g_uri_get_path(uri.get()) == '\0') return std::nullopt;
  if (scheme == "tel") return std::string(url);
  if (scheme == "mailto") return message_fields_only(uri.get());
  return std::nullopt;
}

std::optional<std::string> accept_deep_link(std::string_view url, std::string_view app_scheme) {
  Uri uri = parse(url);
  if (!uri) return std::nullopt;
  if (lower(g_uri_get_scheme(uri.get())) != lower(app_scheme)) return std::nullopt;
  return std::string(url);
}

bool is_app_url(std::string_view url, std::string_view app_origin) {
  if (url.size() < app_origin.size() || url.substr(0, app_origin.size()) != app_origin) return false;
  // The origin must end right there: app://localhost.evil/ is another origin.
  return url.size() == app_origin.size() || url[app_origin.size()] == '/' || url[app_origin.size()] == '?' ||
         url[app_origin.size()] == '#';
}

std::string origin_of(std::string_view url) {
  Uri uri = parse(url);
  if (!uri) return {};
  const char *host = g_uri_get_host(uri.get());
  if (!host || !*host) return {};
  std::string origin = lower(g_uri_get_scheme(uri.get())) + "://" + host;
  // GLib gives -1 when the URL names no port, and then nothing is added.
  if (int port = g_uri_get_port(uri.get()); port > 0) origin += ":" + std::to_string(port);
  return origin;
}

std::string printable(std::string_view text) {
  constexpr std::size_t limit = 512;
  std::string out;
  // The limit counts input bytes, so escapes can make the output longer. The bytes must be
  // unsigned: as signed chars, those of UTF-8 text from 0x80 up would be negative and be escaped
  // as control characters.
  for (unsigned char c : text.substr(0, limit)) {
    if (c < 0x20 || c == 0x7f) {
      // Room for four characters and the closing zero: a line break becomes \x0a.
      std::array<char, 5> buf{};
      g_snprintf(buf.data(), buf.size(), "\\x%02x", c);
      out += buf.data();
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > limit) out += "…";
  return out;
}

} // namespace plumdial
