#include "connections/caldav_requests.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace plumdial::connections::caldav {

namespace {

constexpr std::string_view kEventsQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><c:calendar-query xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:getetag/><c:calendar-data/></d:prop><c:filter><c:comp-filter name="VCALENDAR"><c:comp-filter name="VEVENT"/></c:comp-filter></c:filter></c:calendar-query>)";
constexpr std::string_view kResourceEtagQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>)";
constexpr std::string_view kEtagQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getetag/><d:getcontenttype/></d:prop></d:propfind>)";

// Events asked for in one calendar-multiget: keeps each answer to a few
// MB whatever the calendar's size, in few requests (servers do work for
// each that grows with the calendar).
constexpr std::size_t kMultigetBatch = 1000;
// Without calendar-multiget, more events than this are read with one
// calendar-query of the whole calendar rather than a GET each.
constexpr std::size_t kGetEachAtMost = 50;

} // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}

Failure failure_for(int status, const std::string &what) {
  if (status == 401) return {FailureKind::Unauthorized, what + ": the server refused the login"};
  if (status == 412) return {FailureKind::Conflict, what + ": the resource changed on the server"};
  // 501: the server doesn't do what was asked (a REPORT it lacks), which
  // a caller can work around like any other refusal.
  if (status == 501) return {FailureKind::Refused, what + ": HTTP 501"};
  // 507: the account is full; that doesn't pass by itself like an outage.
  if (status == 507) return {FailureKind::Refused, what + ": HTTP 507"};
  if (status >= 500 || status == 0) return {FailureKind::Unreachable, what + ": HTTP " + std::to_string(status)};
  return {FailureKind::Refused, what + ": HTTP " + std::to_string(status)};
}

Failure too_many(const std::string &what, std::size_t count) {
  return {FailureKind::TooLarge,
          what + ": " + std::to_string(count) + " resources, more than " + std::to_string(kMaxResourcesPerCalendar)};
}

Outcome<Multistatus> read_answer(const std::string &body, const std::string &what) {
  auto read = read_multistatus(body);
  if (read) return std::move(*read);
  switch (read.error()) {
  case MultistatusRefusal::DocumentType:
    return Failure{FailureKind::Unreadable, what + ": the answer declares a document type, which we don’t accept"};
  case MultistatusRefusal::TooLarge:
    return Failure{FailureKind::TooLarge, what + ": the answer holds more than we take in at a time"};
  default: return Failure{FailureKind::Unreadable, what + ": the answer isn’t a readable WebDAV multistatus"};
  }
}

Failure left_origins(const std::string &what, const std::string &url) {
  const auto origin = origin_of(url);
  const std::string where = origin ? origin->scheme + "://" + origin->host + ":" + std::to_string(origin->port)
                                   : std::string("an address we can’t read");
  return {FailureKind::Unreadable, what + ": the server pointed to " + where + ", outside the account’s server"};
}

Outcome<WebResponse> Dav::call(WebRequest request, const std::string &what, Redirects redirects) const {
  if (!request.max_body_bytes) request.max_body_bytes = kMaxAnswerBytes;
  request.refuse_private_addresses = refuse_private_addresses;
  // Redirects are followed here, where each target is checked before the
  // login goes to it; libcurl would follow them anywhere.
  request.follow_redirects = false;
  constexpr int kMostRedirects = 5;
  for (int hop = 0;; ++hop) {
    if (!destinations.allows(request.url)) return left_origins(what, request.url);
    auto response = send(request, login);
    if (!response) {
      const auto &failed = response.error();
      return Failure{failed.too_large ? FailureKind::TooLarge : FailureKind::Unreachable, what + ": " + failed.problem};
    }
    const int status = response->status;
    const auto location = response->headers.find("location");
    const bool redirected = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirects == Redirects::None || !redirected || location == response->headers.end()) {
      if (status == 401 || status >= 500) return failure_for(status, what);
      return std::move(*response);
    }
    const std::string target = resolve_url(request.url, location->second);
    const bool allowed = redirects == Redirects::Discovery ? destinations.may_discover_at(request.url, target)
                                                           : destinations.may_redirect(request.url, target);
    if (!allowed) return left_origins(what, target);
    if (hop == kMostRedirects) return Failure{FailureKind::NotCalendar, what + ": too many redirects"};
    if (redirects == Redirects::Discovery) destinations.settle(target);
    // WebDAV servers redirect a PROPFIND expecting the PROPFIND again.
    request.url = target;
  }
}

Outcome<std::pair<Multistatus, std::string>> Dav::multistatus(const std::string &method, const std::string &url,
                                                              std::string_view body, const std::string &depth,
                                                              const std::string &what, Redirects redirects) const {
  auto response = call({.method = method,
                        .url = url,
                        .headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}},
                        .body = std::string(body),
                        .follow_redirects = false},
                       what, redirects);
  if (auto *failed = std::get_if<Failure>(&response)) return *failed;
  auto &answer = std::get<WebResponse>(response);
  if (answer.status != 207) return failure_for(answer.status, what);
  auto read = read_answer(answer.body, what);
  if (auto *failed = std::get_if<Failure>(&read)) return *failed;
  return std::pair{std::move(std::get<Multistatus>(read)), answer.final_url};
}

std::string Dav::href(const std::string &base, const std::string &reference) const {
  std::string url = resolve_url(base, reference);
  return destinations.allows(url) ? url : std::string();
}

std::string etag_of(const DavResponse &response) {
  const auto *etag = response.find(kDav, "getetag");
  return etag ? etag->text : std::string();
}

std::string path_of(const std::string &url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const auto slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

// One resource by GET: its text and the etag of exactly that text.
Outcome<std::optional<FetchedResource>> get_one(const Dav &dav, const std::string &url) {
  auto got =
      dav.call({.method = "GET", .url = url, .headers = {}, .body = {}, .follow_redirects = false}, "reading an event");
  if (auto *failed = std::get_if<Failure>(&got)) return *failed;
  auto &response = std::get<WebResponse>(got);
  if (response.status == 404 || response.status == 410) return std::optional<FetchedResource>{};
  if (response.status != 200) return failure_for(response.status, "reading an event");
  auto etag = response.headers.find("etag");
  return std::optional<FetchedResource>{
      FetchedResource{url, etag == response.headers.end() ? std::string() : etag->second, std::move(response.body)}};
}

// Reads the resources `wanted` with calendar-multiget, a batch at a time; a
// server that refuses it, or whose answer can't be read (a stray control
// character in one event breaks the whole XML document), gets one GET each.
// A text that came without its etag is read again by GET, so that the etag
// we keep is the one of the text we keep: the listing's etag may be older.
// Gone meanwhile: left out; the next sync sees it removed.
Outcome<std::vector<FetchedResource>> fetch(const Dav &dav, const std::string &calendar_url,
                                            const std::vector<KnownResource> &wanted) {
  std::vector<FetchedResource> out;
  std::size_t bytes = 0;
  auto keep = [&](FetchedResource resource) -> Outcome<void> {
    bytes += resource.ics.size();
    if (bytes > kMaxCalendarBytes) {
      return Failure{FailureKind::TooLarge, "reading events: more than " + std::to_string(kMaxCalendarBytes) +
                                                " bytes of events in one calendar"};
    }
    out.push_back(std::move(resource));
    return {};
  };
  auto get_each = [&](const std::vector<std::string> &urls) -> Outcome<void> {
    for (const auto &url : urls) {
      auto got = get_one(dav, url);
      if (auto *failed = std::get_if<Failure>(&got)) return *failed;
      if (auto &found = std::get<std::optional<FetchedResource>>(got)) {
        if (auto kept = keep(std::move(*found)); !kept) return kept;
      }
    }
    return {};
  };
  // Many events from a server without calendar-multiget: one calendar-query
  // for every event of the calendar beats a GET each. It carries a VEVENT
  // filter, which some servers insist on. What it leaves out (a resource
  // of tasks only, one gone meanwhile) is read by GET.
  auto query_all = [&](std::size_t from) -> Outcome<void> {
    std::map<std::string, bool> rest;
    for (std::size_t i = from; i < wanted.size(); ++i) rest[wanted[i].url] = false;
    auto answer = dav.multistatus("REPORT", calendar_url, kEventsQuery, "1", "reading events");
    std::vector<std::string> unread;
    if (auto *ok = std::get_if<std::pair<Multistatus, std::string>>(&answer)) {
      for (const auto &r : ok->first.responses) {
        const auto *data = r.find(kCalDav, "calendar-data");
        auto found = rest.find(dav.href(calendar_url, r.href));
        if (!data || found == rest.end() || found->second) continue;
        if (std::string etag = etag_of(r); !etag.empty()) {
          found->second = true;
          if (auto kept = keep({found->first, std::move(etag), data->text}); !kept) return kept;
        }
      }
    } else if (const auto kind = std::get<Failure>(answer).kind;
               kind == FailureKind::Unauthorized || kind == FailureKind::Unreachable) {
      return std::get<Failure>(answer);
    }
    for (const auto &[url, read] : rest) {
      if (!read) unread.push_back(url);
    }
    return get_each(unread);
  };
  for (std::size_t first = 0; first < wanted.size(); first += kMultigetBatch) {
    const auto last = std::min(wanted.size(), first + kMultigetBatch);
    std::string body =
        R"(<?xml version="1.0" encoding="utf-8"?><c:calendar-multiget xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:getetag/><c:calendar-data/></d:prop>)";
    std::vector<std::string> urls;
    for (std::size_t i = first; i < last; ++i) {
      body += "<d:href>" + xml_escape(path_of(wanted[i].url)) + "</d:href>";
      urls.push_back(wanted[i].url);
    }
    body += "</c:calendar-multiget>";
    auto answer = dav.multistatus("REPORT", calendar_url, body, "1", "reading events");
    if (auto *failed = std::get_if<Failure>(&answer)) {
      if (failed->kind != FailureKind::Refused && failed->kind != FailureKind::NotCalendar &&
          failed->kind != FailureKind::Unreadable) {
        return *failed;
      }
      if (failed->kind != FailureKind::Unreadable && wanted.size() - first > kGetEachAtMost) {
        if (auto queried = query_all(first); !queried) return queried.error();
        return out;
      }
      if (auto got = get_each(urls); !got) return got.error();
      continue;
    }
    std::vector<std::string> without_etag;
    for (const auto &r : std::get<std::pair<Multistatus, std::string>>(answer).first.responses) {
      const auto *data = r.find(kCalDav, "calendar-data");
      if (!data) continue;
      const std::string url = dav.href(calendar_url, r.href);
      if (url.empty()) continue;
      if (std::string etag = etag_of(r); !etag.empty()) {
        if (auto kept = keep({url, std::move(etag), data->text}); !kept) return kept.error();
      } else {
        without_etag.push_back(url);
      }
    }
    if (auto got = get_each(without_etag); !got) return got.error();
  }
  return out;
}

// The etag of one resource (empty when the server names none), or nothing
// when it is gone.
Outcome<std::optional<std::string>> etag_at(const Dav &dav, const std::string &url) {
  auto answer = dav.call({.method = "PROPFIND",
                          .url = url,
                          .headers = {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}},
                          .body = std::string(kResourceEtagQuery),
                          .follow_redirects = false},
                         "asking after an event");
  if (auto *failed = std::get_if<Failure>(&answer)) return *failed;
  const auto &response = std::get<WebResponse>(answer);
  if (response.status == 404 || response.status == 410) return std::optional<std::string>{};
  if (response.status != 207) return failure_for(response.status, "asking after an event");
  auto read = read_answer(response.body, "asking after an event");
  if (auto *failed = std::get_if<Failure>(&read)) return *failed;
  // Some servers answer for a missing resource with a multistatus whose
  // one response says 404.
  std::optional<std::string> etag;
  for (const auto &r : std::get<Multistatus>(read).responses) {
    if (r.status == 404 || r.status == 410) continue;
    if (!etag) etag = std::string();
    if (auto found = etag_of(r); !found.empty()) etag = found;
  }
  return etag;
}

// Every member's etag by listing the collection (Depth 1).
Outcome<std::vector<KnownResource>> listing(const Dav &dav, const std::string &calendar_url) {
  auto answer = dav.multistatus("PROPFIND", calendar_url, kEtagQuery, "1", "listing events");
  if (auto *failed = std::get_if<Failure>(&answer)) return *failed;
  auto &[status, base] = std::get<std::pair<Multistatus, std::string>>(answer);
  std::vector<KnownResource> out;
  for (const auto &r : status.responses) {
    const std::string url = dav.href(calendar_url, r.href);
    if (url.empty() || url == calendar_url || path_of(url) == path_of(calendar_url)) continue;
    if (const auto *type = r.find(kDav, "resourcetype"); type && type->holds(kDav, "collection")) continue;
    if (const auto *mime = r.find(kDav, "getcontenttype");
        mime && !mime->text.empty() && mime->text.find("calendar") == std::string::npos) {
      continue;
    }
    out.push_back({url, etag_of(r)});
    if (out.size() > kMaxResourcesPerCalendar) return too_many("listing events", out.size());
  }
  return out;
}

} // namespace plumdial::connections::caldav
