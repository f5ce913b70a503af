// The requests a CalDAV account is read with, for its connector: WebDAV
// calls under the bounds on what one server can make us hold, and the
// reading of a calendar's events (listing, multiget, calendar-query, GET).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connections/connector.hpp"
#include "connections/multistatus.hpp"
#include "connections/url_policy.hpp"
#include "connections/web_client.hpp"

namespace plumdial::connections::caldav {

// Bounds on what one server can make us hold. A calendar of 25,000 events
// is several times the largest we have met; an answer over 32 MiB is a
// server (or something in between) gone wrong, not a calendar.
inline constexpr std::size_t kMaxAnswerBytes = limits::kMaxDocumentBytes;
inline constexpr std::size_t kMaxResourcesPerCalendar = 25'000;
// The events' text fetched in one sync of a calendar.
inline constexpr std::size_t kMaxCalendarBytes = 64u << 20;

std::string xml_escape(std::string_view text);
Failure failure_for(int status, const std::string &what);
Failure too_many(const std::string &what, std::size_t count);
// A multistatus body read, or why it was refused, as a failure of `what`.
Outcome<Multistatus> read_answer(const std::string &body, const std::string &what);

enum class Redirects {
  None,      // a redirect is an answer like any other
  Within,    // followed within the account's origins
  Discovery, // followed to a new origin too, which the account then keeps
};

struct Dav {
  const Login &login;
  // Every request, its redirects included, goes only here.
  Destinations &destinations;
  bool refuse_private_addresses = false;

  // 401 and 5xx come back as failures, any other status as an answer.
  Outcome<WebResponse> call(WebRequest request, const std::string &what, Redirects redirects = Redirects::None) const;
  // A PROPFIND or REPORT that must answer 207 with a multistatus body; with
  // the address that answered (after redirects).
  Outcome<std::pair<Multistatus, std::string>> multistatus(const std::string &method, const std::string &url,
                                                           std::string_view body, const std::string &depth,
                                                           const std::string &what,
                                                           Redirects redirects = Redirects::None) const;
  // `reference` from an answer read against `base`; empty when it can't be
  // read or points outside the account's origins.
  std::string href(const std::string &base, const std::string &reference) const;
};

// The failure of a request the server tried to send elsewhere.
Failure left_origins(const std::string &what, const std::string &url);

// An etag as the server sent it (quotes included) is what If-Match wants.
std::string etag_of(const DavResponse &response);
std::string path_of(const std::string &url);

// One resource by GET: its text and the etag of exactly that text; nothing
// when it is gone.
Outcome<std::optional<FetchedResource>> get_one(const Dav &dav, const std::string &url);
// The resources `wanted`, read in as few requests as the server allows.
Outcome<std::vector<FetchedResource>> fetch(const Dav &dav, const std::string &calendar_url,
                                            const std::vector<KnownResource> &wanted);
// The etag of one resource (empty when the server names none), or nothing
// when it is gone.
Outcome<std::optional<std::string>> etag_at(const Dav &dav, const std::string &url);
// Every member's etag by listing the collection (Depth 1).
Outcome<std::vector<KnownResource>> listing(const Dav &dav, const std::string &calendar_url);

} // namespace plumdial::connections::caldav
