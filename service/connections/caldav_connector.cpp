#include "connections/caldav_connector.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "connections/multistatus.hpp"

namespace plumdial::connections {

namespace {

constexpr std::string_view kPrincipalQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:current-user-principal/></d:prop></d:propfind>)";
constexpr std::string_view kHomeQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><c:calendar-home-set/></d:prop></d:propfind>)";
constexpr std::string_view kCalendarsQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/" xmlns:a="http://apple.com/ns/ical/"><d:prop><d:resourcetype/><d:displayname/><a:calendar-color/><cs:getctag/><d:sync-token/><d:current-user-privilege-set/><c:supported-calendar-component-set/></d:prop></d:propfind>)";
constexpr std::string_view kEventsQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><c:calendar-query xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:getetag/><c:calendar-data/></d:prop><c:filter><c:comp-filter name="VCALENDAR"><c:comp-filter name="VEVENT"/></c:comp-filter></c:filter></c:calendar-query>)";
constexpr std::string_view kResourceEtagQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>)";
constexpr std::string_view kEtagQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getetag/><d:getcontenttype/></d:prop></d:propfind>)";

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

// Bounds on what one server can make us hold. A calendar of 25,000 events
// is several times the largest we have met; an answer over 32 MiB is a
// server (or something in between) gone wrong, not a calendar.
constexpr std::size_t kMaxAnswerBytes = 32u << 20;
constexpr std::size_t kMaxResourcesPerCalendar = 25'000;
constexpr std::size_t kMaxCalendarBytes = 64u << 20; // the events' text fetched in one sync of a calendar
// Events asked for in one calendar-multiget: keeps each answer to a few
// MB whatever the calendar's size, in few requests (servers do work for
// each that grows with the calendar).
constexpr std::size_t kMultigetBatch = 1000;
// Without calendar-multiget, more events than this are read with one
// calendar-query of the whole calendar rather than a GET each.
constexpr std::size_t kGetEachAtMost = 50;

Failure failure_for(int status, const std::string &what) {
  if (status == 401) return {FailureKind::Unauthorized, what + ": the server refused the login"};
  if (status == 412) return {FailureKind::Conflict, what + ": the resource changed on the server"};
  // 501: the server doesn't do what was asked (a REPORT it lacks), which
  // a caller can work around like any other refusal.
  if (status == 501) return {FailureKind::Refused, what + ": HTTP 501"};
  if (status >= 500 || status == 0) return {FailureKind::Unreachable, what + ": HTTP " + std::to_string(status)};
  return {FailureKind::Refused, what + ": HTTP " + std::to_string(status)};
}

Failure too_many(const std::string &what, std::size_t count) {
  return {FailureKind::TooLarge, what + ": " + std::to_string(count) + " resources, more than " +
                                     std::to_string(kMaxResourcesPerCalendar)};
}

struct Dav {
  const Login &login;

  Outcome<WebResponse> call(WebRequest request, const std::string &what) const {
    std::string problem;
    bool too_large = false;
    if (!request.max_body_bytes) request.max_body_bytes = kMaxAnswerBytes;
    auto response = send(request, login, problem, &too_large);
    if (!response) return Failure{too_large ? FailureKind::TooLarge : FailureKind::Unreachable, what + ": " + problem};
    if (response->status == 401 || response->status >= 500) return failure_for(response->status, what);
    return std::move(*response);
  }

  // A PROPFIND or REPORT that must answer 207 with a multistatus body.
  Outcome<std::pair<Multistatus, std::string>> multistatus(const std::string &method, const std::string &url,
                                                           std::string_view body, const std::string &depth,
                                                           const std::string &what, bool follow = false) const {
    auto response = call({.method = method,
                          .url = url,
                          .headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}},
                          .body = std::string(body),
                          .follow_redirects = follow},
                         what);
    if (auto *failed = std::get_if<Failure>(&response)) return *failed;
    auto &answer = std::get<WebResponse>(response);
    if (answer.status != 207) return failure_for(answer.status, what);
    auto read = read_multistatus(answer.body);
    if (!read) return Failure{FailureKind::Unreadable, what + ": the answer isn’t a readable WebDAV multistatus"};
    return std::pair{std::move(*read), answer.final_url};
  }
};

// An etag as the server sent it (quotes included) is what If-Match wants.
std::string etag_of(const DavResponse &response) {
  const auto *etag = response.find(kDav, "getetag");
  return etag ? etag->text : std::string();
}

std::optional<RemoteCalendarInfo> calendar_info(const DavResponse &response, const std::string &base) {
  const auto *type = response.find(kDav, "resourcetype");
  if (!type || !type->holds(kCalDav, "calendar")) return std::nullopt;
  // A calendar of tasks or journal entries only holds nothing we show.
  if (const auto *components = response.find(kCalDav, "supported-calendar-component-set");
      components && !components->descendants.empty() && !components->holds(kCalDav, "comp=VEVENT")) {
    return std::nullopt;
  }
  RemoteCalendarInfo info;
  info.url = resolve_url(base, response.href);
  if (info.url.empty()) return std::nullopt;
  const auto *name = response.find(kDav, "displayname");
  info.name = name && !name->text.empty() ? name->text : last_segment(response.href);
  if (const auto *color = response.find(kAppleIcal, "calendar-color"); color && color->text.size() >= 7 &&
                                                                       color->text.front() == '#') {
    // Apple writes #RRGGBBAA; CSS reads the first seven characters alike.
    info.color = color->text.substr(0, 7);
  }
  info.access_role = "writer";
  if (const auto *privileges = response.find(kDav, "current-user-privilege-set")) {
    const bool all = privileges->holds(kDav, "all");
    const bool write = all || privileges->holds(kDav, "write") || privileges->holds(kDav, "write-content");
    info.access_role = all ? "owner" : write ? "writer" : "reader";
  }
  if (const auto *ctag = response.find(kCalendarServer, "getctag")) info.ctag = ctag->text;
  if (const auto *token = response.find(kDav, "sync-token")) info.sync_token = token->text;
  return info;
}

std::string path_of(const std::string &url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const auto slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

// One resource by GET: its text and the etag of exactly that text.
Outcome<std::optional<FetchedResource>> get_one(const Dav &dav, const std::string &url) {
  auto got = dav.call({.method = "GET", .url = url, .headers = {}, .body = {}, .follow_redirects = false},
                      "reading an event");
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
  auto keep = [&](FetchedResource resource) -> std::optional<Failure> {
    bytes += resource.ics.size();
    if (bytes > kMaxCalendarBytes) {
      return Failure{FailureKind::TooLarge, "reading events: more than " + std::to_string(kMaxCalendarBytes) +
                                                " bytes of events in one calendar"};
    }
    out.push_back(std::move(resource));
    return std::nullopt;
  };
  auto get_each = [&](const std::vector<std::string> &urls) -> std::optional<Failure> {
    for (const auto &url : urls) {
      auto got = get_one(dav, url);
      if (auto *failed = std::get_if<Failure>(&got)) return *failed;
      if (auto &found = std::get<std::optional<FetchedResource>>(got)) {
        if (auto over = keep(std::move(*found))) return over;
      }
    }
    return std::nullopt;
  };
  // Many events from a server without calendar-multiget: one calendar-query
  // for every event of the calendar beats a GET each. It carries a VEVENT
  // filter, which some servers insist on. What it leaves out (a resource
  // of tasks only, one gone meanwhile) is read by GET.
  auto query_all = [&](std::size_t from) -> std::optional<Failure> {
    std::map<std::string, bool> rest;
    for (std::size_t i = from; i < wanted.size(); ++i) rest[wanted[i].url] = false;
    auto answer = dav.multistatus("REPORT", calendar_url, kEventsQuery, "1", "reading events");
    std::vector<std::string> unread;
    if (auto *ok = std::get_if<std::pair<Multistatus, std::string>>(&answer)) {
      for (const auto &r : ok->first.responses) {
        const auto *data = r.find(kCalDav, "calendar-data");
        auto found = rest.find(resolve_url(calendar_url, r.href));
        if (!data || found == rest.end() || found->second) continue;
        if (std::string etag = etag_of(r); !etag.empty()) {
          found->second = true;
          if (auto over = keep({found->first, std::move(etag), data->text})) return over;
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
    std::string body = R"(<?xml version="1.0" encoding="utf-8"?><c:calendar-multiget xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:getetag/><c:calendar-data/></d:prop>)";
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
        if (auto problem = query_all(first)) return *problem;
        return out;
      }
      if (auto problem = get_each(urls)) return *problem;
      continue;
    }
    std::vector<std::string> without_etag;
    for (const auto &r : std::get<std::pair<Multistatus, std::string>>(answer).first.responses) {
      const auto *data = r.find(kCalDav, "calendar-data");
      if (!data) continue;
      const std::string url = resolve_url(calendar_url, r.href);
      if (url.empty()) continue;
      if (std::string etag = etag_of(r); !etag.empty()) {
        if (auto over = keep({url, std::move(etag), data->text})) return *over;
      } else {
        without_etag.push_back(url);
      }
    }
    if (auto problem = get_each(without_etag)) return *problem;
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
  auto read = read_multistatus(response.body);
  if (!read) return Failure{FailureKind::Unreadable, "asking after an event: the answer isn’t a readable multistatus"};
  // Some servers answer for a missing resource with a multistatus whose
  // one response says 404.
  std::optional<std::string> etag;
  for (const auto &r : read->responses) {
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
    const std::string url = resolve_url(calendar_url, r.href);
    if (url.empty() || url == calendar_url || path_of(url) == path_of(calendar_url)) continue;
    if (const auto *type = r.find(kDav, "resourcetype"); type && type->holds(kDav, "collection")) continue;
    if (const auto *mime = r.find(kDav, "getcontenttype"); mime && !mime->text.empty() &&
                                                           mime->text.find("calendar") == std::string::npos) {
      continue;
    }
    out.push_back({url, etag_of(r)});
    if (out.size() > kMaxResourcesPerCalendar) return too_many("listing events", out.size());
  }
  return out;
}

} // namespace

Outcome<Discovery> CalDavConnector::discover() {
  const Dav dav{login_};
  // The well-known address first; servers that don't offer it (or live
  // under a path of their own) answer at the address itself.
  std::string principal;
  Failure last{FailureKind::NotCalendar, "no principal found"};
  for (const auto &start : {resolve_url(server_url_, "/.well-known/caldav"), server_url_}) {
    if (start.empty()) continue;
    auto answer = dav.multistatus("PROPFIND", start, kPrincipalQuery, "0", "finding the account", true);
    if (auto *failed = std::get_if<Failure>(&answer)) {
      if (failed->kind == FailureKind::Unauthorized || failed->kind == FailureKind::Unreachable) return *failed;
      last = *failed;
      continue;
    }
    auto &[status, base] = std::get<std::pair<Multistatus, std::string>>(answer);
    for (const auto &r : status.responses) {
      const auto *p = r.find(kDav, "current-user-principal");
      if (p && !p->hrefs.empty()) {
        principal = resolve_url(base, p->hrefs.front());
        break;
      }
    }
    if (!principal.empty()) break;
  }
  if (principal.empty()) return last;

  auto home_answer = dav.multistatus("PROPFIND", principal, kHomeQuery, "0", "finding the calendars", true);
  if (auto *failed = std::get_if<Failure>(&home_answer)) return *failed;
  auto &[home_status, home_base] = std::get<std::pair<Multistatus, std::string>>(home_answer);
  std::string home;
  for (const auto &r : home_status.responses) {
    const auto *h = r.find(kCalDav, "calendar-home-set");
    if (h && !h->hrefs.empty()) {
      home = resolve_url(home_base, h->hrefs.front());
      break;
    }
  }
  if (home.empty()) return Failure{FailureKind::NotCalendar, "the account has no calendar home"};
  auto listed = calendars(home);
  if (auto *failed = std::get_if<Failure>(&listed)) return *failed;
  return Discovery{home, std::move(std::get<std::vector<RemoteCalendarInfo>>(listed))};
}

Outcome<std::vector<RemoteCalendarInfo>> CalDavConnector::calendars(const std::string &home_url) {
  const Dav dav{login_};
  auto answer = dav.multistatus("PROPFIND", home_url, kCalendarsQuery, "1", "listing calendars", true);
  if (auto *failed = std::get_if<Failure>(&answer)) return *failed;
  auto &[status, base] = std::get<std::pair<Multistatus, std::string>>(answer);
  std::vector<RemoteCalendarInfo> out;
  for (const auto &r : status.responses) {
    if (auto info = calendar_info(r, base)) out.push_back(std::move(*info));
  }
  return out;
}

Outcome<CalendarChanges> CalDavConnector::changes(const RemoteCalendarInfo &stored, const RemoteCalendarInfo &current,
                                                  const std::vector<KnownResource> &known) {
  const Dav dav{login_};
  std::map<std::string, std::string> held;
  for (const auto &k : known) held[k.url] = k.etag;

  // A token names the calendar's content on some servers (Xandikos): made
  // and deleted since, an event of ours leaves it as it was. Only a
  // calendar without such events can be taken as unchanged by its token.
  const bool made_here = std::ranges::any_of(known, [](const KnownResource &k) { return k.made_here; });
  // Since the last token: only what changed, removals answered with 404.
  if (!stored.sync_token.empty()) {
    if (stored.sync_token == current.sync_token && !made_here) return CalendarChanges{{}, {}, current.sync_token};
    const std::string body =
        R"(<?xml version="1.0" encoding="utf-8"?><d:sync-collection xmlns:d="DAV:"><d:sync-token>)" +
        xml_escape(stored.sync_token) + R"(</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>)";
    auto answer = dav.multistatus("REPORT", stored.url, body, "0", "syncing events");
    if (auto *ok = std::get_if<std::pair<Multistatus, std::string>>(&answer)) {
      if (ok->first.responses.size() > kMaxResourcesPerCalendar) return too_many("syncing events", ok->first.responses.size());
      CalendarChanges out;
      out.sync_token = ok->first.sync_token;
      std::vector<KnownResource> wanted;
      // The calendar as it will be, counted: it may grow past the bound a
      // few changes at a time.
      std::size_t members = known.size();
      for (const auto &r : ok->first.responses) {
        const std::string url = resolve_url(stored.url, r.href);
        if (url.empty() || path_of(url) == path_of(stored.url)) continue;
        const auto ours = held.find(url);
        if (r.status == 404) {
          out.removed.push_back(url);
          if (ours != held.end()) --members;
          continue;
        }
        if (ours == held.end()) ++members;
        const std::string etag = etag_of(r);
        // A member without an etag is read again: its etag comes with it.
        if (etag.empty() || ours == held.end() || ours->second != etag) wanted.push_back({url, etag});
      }
      if (members > kMaxResourcesPerCalendar) return too_many("syncing events", members);
      // What we made since the token and the changes don't mention: still
      // there (and as we wrote it), or deleted there since.
      std::set<std::string> mentioned(out.removed.begin(), out.removed.end());
      for (const auto &w : wanted) mentioned.insert(w.url);
      for (const auto &r : ok->first.responses) mentioned.insert(resolve_url(stored.url, r.href));
      for (const auto &k : known) {
        if (!k.made_here || mentioned.contains(k.url)) continue;
        auto there = etag_at(dav, k.url);
        if (auto *failed = std::get_if<Failure>(&there)) return *failed;
        const auto &etag = std::get<std::optional<std::string>>(there);
        if (!etag) {
          out.removed.push_back(k.url);
        } else if (etag->empty() || *etag != k.etag) {
          wanted.push_back({k.url, *etag});
        }
      }
      auto fetched = fetch(dav, stored.url, wanted);
      if (auto *failed = std::get_if<Failure>(&fetched)) return *failed;
      out.changed = std::move(std::get<std::vector<FetchedResource>>(fetched));
      return out;
    }
    // An expired token or a server without sync-collection: fall back.
    // Anything else (a login refused, no answer, an answer too large or
    // unreadable) would meet the listing the same way.
    if (const auto kind = std::get<Failure>(answer).kind; kind != FailureKind::Refused && kind != FailureKind::NotCalendar) {
      return std::get<Failure>(answer);
    }
  } else if (!stored.ctag.empty() && stored.ctag == current.ctag && !made_here) {
    return CalendarChanges{{}, {}, current.sync_token};
  }

  // The whole listing: every etag compared with ours.
  auto listed = listing(dav, stored.url);
  if (auto *failed = std::get_if<Failure>(&listed)) return *failed;
  CalendarChanges out;
  out.sync_token = current.sync_token;
  std::set<std::string> present;
  std::vector<KnownResource> wanted;
  for (const auto &r : std::get<std::vector<KnownResource>>(listed)) {
    present.insert(r.url);
    auto found = held.find(r.url);
    if (found == held.end() || r.etag.empty() || found->second != r.etag) wanted.push_back(r);
  }
  for (const auto &k : known) {
    if (!present.contains(k.url)) out.removed.push_back(k.url);
  }
  auto fetched = fetch(dav, stored.url, wanted);
  if (auto *failed = std::get_if<Failure>(&fetched)) return *failed;
  out.changed = std::move(std::get<std::vector<FetchedResource>>(fetched));
  return out;
}

Outcome<Written> CalDavConnector::put(const std::string &calendar_url, const std::optional<KnownResource> &existing,
                                      const std::string &name, const std::string &ics) {
  const Dav dav{login_};
  // Without the etag of our copy there is nothing to guard the write with,
  // and one read now could be newer than our copy: refuse, so the caller
  // reads the resource again (with its etag) before anything is written.
  if (existing && existing->etag.empty()) {
    return Failure{FailureKind::Conflict, "saving an event: no etag is known for our copy"};
  }
  std::string base = calendar_url;
  if (!base.ends_with('/')) base += '/';
  std::string url = existing ? existing->url : resolve_url(base, name + ".ics");
  WebRequest request{.method = "PUT", .url = url, .headers = {{"Content-Type", "text/calendar; charset=utf-8"}},
                     .body = ics, .follow_redirects = false};
  request.headers.emplace_back(existing ? "If-Match" : "If-None-Match", existing ? existing->etag : "*");
  auto answer = dav.call(request, "saving an event");
  if (auto *failed = std::get_if<Failure>(&answer)) return *failed;
  auto &response = std::get<WebResponse>(answer);
  if (response.status < 200 || response.status > 299) return failure_for(response.status, "saving an event");
  // A server may keep a new resource under a name of its own choosing and
  // say where in Location.
  if (auto location = response.headers.find("location"); !existing && location != response.headers.end()) {
    if (auto moved = resolve_url(url, location->second); !moved.empty()) url = moved;
  }
  Written out{url, {}, std::nullopt};
  // A strong etag in the answer names exactly what we sent. Without one
  // (or with a weak one) our copy can't be trusted: the server may have
  // rewritten the text, or someone may have changed it since. Read it back,
  // text and etag in one answer, and let the mirror show that.
  if (auto found = response.headers.find("etag"); found != response.headers.end() && !found->second.empty() &&
                                                  !found->second.starts_with("W/")) {
    out.etag = found->second;
    return out;
  }
  auto read = get_one(dav, url);
  if (auto *ok = std::get_if<std::optional<FetchedResource>>(&read); ok && *ok) {
    out.etag = (*ok)->etag;
    out.read_back = std::move((*ok)->ics);
  }
  // Unread (no answer, or gone already): no etag is kept, so the next
  // write of it waits for a sync to read it.
  return out;
}

Outcome<std::monostate> CalDavConnector::remove(const KnownResource &existing) {
  const Dav dav{login_};
  if (existing.etag.empty()) return Failure{FailureKind::Conflict, "deleting an event: no etag is known for our copy"};
  WebRequest request{.method = "DELETE", .url = existing.url, .headers = {{"If-Match", existing.etag}}, .body = {},
                     .follow_redirects = false};
  auto answer = dav.call(request, "deleting an event");
  if (auto *failed = std::get_if<Failure>(&answer)) return *failed;
  const int status = std::get<WebResponse>(answer).status;
  // Not found where our copy says it is: deleted there, or moved to another
  // name (a UID may live under any). Either way the server changed since
  // our copy, and only a sync can tell which; calling it done could leave
  // the event on the server while the mirror forgets it.
  if (status == 404 || status == 410) return failure_for(412, "deleting an event");
  if (status >= 200 && status <= 299) return std::monostate{};
  return failure_for(status, "deleting an event");
}

} // namespace plumdial::connections
