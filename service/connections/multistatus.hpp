// Reads WebDAV multistatus answers (PROPFIND, REPORT) into plain values.
// Pure. Servers differ in what they put beside the properties asked for, so
// the reader keeps only what a caller can rely on:
// - properties from successful (2xx) propstats only: many servers add a 404
//   propstat for every property they don't have;
// - names matched by namespace and local name, whatever prefixes are used.
// The answer comes from a server we don't control: what it can make us
// hold is bounded (limits below), and it may not declare a document type.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace plumdial::connections {

inline constexpr std::string_view kDav = "DAV:";
inline constexpr std::string_view kCalDav = "urn:ietf:params:xml:ns:caldav";
inline constexpr std::string_view kCalendarServer = "http://calendarserver.org/ns/";
inline constexpr std::string_view kAppleIcal = "http://apple.com/ns/ical/";

namespace limits {
// A larger answer is refused before it is read; callers take in no more.
inline constexpr std::size_t kMaxDocumentBytes = 32u << 20;
// An event's calendar-data: in line with the largest single iCalendar
// resource we take in. Every other property is a name, a token, an href or
// a short list of them.
inline constexpr std::size_t kMaxCalendarDataBytes = 4u << 20;
inline constexpr std::size_t kMaxPropertyBytes = 64u << 10;
// Twice the members a calendar may have: a sync-collection answer also
// names the ones removed.
inline constexpr std::size_t kMaxResponses = 50'000;
// Properties, hrefs and descendants kept in all, and their bytes: what the
// answer's values can cost us beyond its own size.
inline constexpr std::size_t kMaxItems = 400'000;
inline constexpr std::size_t kMaxKeptBytes = 40u << 20;
inline constexpr std::size_t kMaxDepth = 64;
} // namespace limits

enum class MultistatusRefusal {
  NotMultistatus, // not XML, or not a DAV:multistatus
  DocumentType,   // a DOCTYPE: refused, its entities are never read
  TooLarge,       // over one of the limits
};

struct Property {
  std::string ns;
  std::string name;
  std::string text;               // the whole text content, trimmed
  std::vector<std::string> hrefs; // DAV:href elements within, trimmed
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

// The refusal says why the text is not a multistatus document we take in.
Result<Multistatus, MultistatusRefusal> read_multistatus(const std::string &xml);

// "HTTP/1.1 404 Not Found" → 404; 0 when it can't be read.
int status_code(std::string_view status_line);

// The last path segment of an href, without slashes ("/u/cal/" → "cal").
std::string last_segment(std::string_view href);

} // namespace plumdial::connections
