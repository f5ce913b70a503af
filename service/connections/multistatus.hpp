// Reads WebDAV multistatus answers (PROPFIND, REPORT) into plain values.
// Pure. Servers differ in what they put beside the properties asked for, so
// the reader keeps only what a caller can rely on:
// - properties from successful (2xx) propstats only: many servers add a 404
//   propstat for every property they don't have;
// - names matched by namespace and local name, whatever prefixes are used.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plumdial::connections {

inline constexpr std::string_view kDav = "DAV:";
inline constexpr std::string_view kCalDav = "urn:ietf:params:xml:ns:caldav";
inline constexpr std::string_view kCalendarServer = "http://calendarserver.org/ns/";
inline constexpr std::string_view kAppleIcal = "http://apple.com/ns/ical/";

struct Property {
  std::string ns;
  std::string name;
  std::string text;                      // the whole text content, trimmed
  std::vector<std::string> hrefs;        // DAV:href elements within, trimmed
  // "ns name" of every element within, and "ns name=value" for one with a
  // name attribute (<c:comp name="VEVENT"/>).
  std::vector<std::string> descendants;
  bool holds(std::string_view ns_, std::string_view name_) const;
};

struct DavResponse {
  std::string href;
  int status = 0; // a response-level status (sync-collection's 404 for a removed member); 0 when none
  std::vector<Property> properties;
  const Property *find(std::string_view ns, std::string_view name) const;
};

struct Multistatus {
  std::vector<DavResponse> responses;
  std::string sync_token; // sync-collection's new token
};

// Nothing when the text is not a multistatus document.
std::optional<Multistatus> read_multistatus(const std::string &xml);

// "HTTP/1.1 404 Not Found" → 404; 0 when it can't be read.
int status_code(std::string_view status_line);

// The last path segment of an href, without slashes ("/u/cal/" → "cal").
std::string last_segment(std::string_view href);

} // namespace plumdial::connections
