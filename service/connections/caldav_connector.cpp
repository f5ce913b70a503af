#include "connections/caldav_connector.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "connections/caldav_requests.hpp"
#include "connections/multistatus.hpp"

namespace plumdial::connections {

using namespace caldav;

namespace {

constexpr std::string_view kPrincipalQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:current-user-principal/></d:prop></d:propfind>)";
constexpr std::string_view kHomeQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><c:calendar-home-set/></d:prop></d:propfind>)";
constexpr std::string_view kCalendarsQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/" xmlns:a="http://apple.com/ns/ical/"><d:prop><d:resourcetype/><d:displayname/><a:calendar-color/><cs:getctag/><d:sync-token/><d:current-user-privilege-set/><c:supported-calendar-component-set/></d:prop></d:propfind>)";

std::optional<RemoteCalendarInfo> calendar_info(const Dav &dav, const DavResponse &response, const std::string &base) {
  const auto *type = response.find(kDav, "resourcetype");
  if (!type || !type->holds(kCalDav, "calendar")) return std::nullopt;
  // A calendar of tasks or journal entries only holds nothing we show.
  if (const auto *components = response.find(kCalDav, "supported-calendar-component-set");
      components && !components->descendants.empty() && !components->holds(kCalDav, "comp=VEVENT")) {
    return std::nullopt;
  }
  RemoteCalendarInfo info;
  info.url = dav.href(base, response.href);
  if (info.url.empty()) return std::nullopt;
  const auto *name = response.find(kDav, "displayname");
  info.name = name && !name->text.empty() ? name->text : last_segment(response.href);
  if (const auto *color = response.find(kAppleIcal, "calendar-color");
      color && color->text.size() >= 7 && color->text.front() == '#') {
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

std::optional<std::string> checked_url(const std::string &url) {
  auto checked = check_server_url(url);
  if (auto *ok = std::get_if<CheckedUrl>(&checked)) return ok->url;
  return std::nullopt;
}

} // namespace

CalDavConnector::CalDavConnector(const std::string &server_url, Login login, bool refuse_private_addresses)
    : server_url_(checked_url(server_url).value_or("")), login_(std::move(login)),
      destinations_(server_url_.empty() ? std::nullopt : origin_of(server_url_)),
      refuse_private_addresses_(refuse_private_addresses) {}

Outcome<Discovery> CalDavConnector::discover() {
  const Dav dav = this->dav();
  if (server_url_.empty())
    return Failure{FailureKind::NotCalendar, "the server address isn’t one we send a password to"};
  // The well-known address first; servers that don't offer it (or live
  // under a path of their own) answer at the address itself.
  std::string principal;
  Failure last{FailureKind::NotCalendar, "no principal found"};
  for (const auto &start : {resolve_url(server_url_, "/.well-known/caldav"), server_url_}) {
    if (start.empty()) continue;
    auto answer = dav.multistatus("PROPFIND", start, kPrincipalQuery, "0", "finding the account", Redirects::Discovery);
    if (auto *failed = std::get_if<Failure>(&answer)) {
      if (failed->kind == FailureKind::Unauthorized || failed->kind == FailureKind::Unreachable) return *failed;
      last = *failed;
      continue;
    }
    auto &[status, base] = std::get<std::pair<Multistatus, std::string>>(answer);
    for (const auto &r : status.responses) {
      const auto *p = r.find(kDav, "current-user-principal");
      if (p && !p->hrefs.empty()) {
        principal = dav.href(base, p->hrefs.front());
        if (principal.empty()) return left_origins("finding the account", resolve_url(base, p->hrefs.front()));
        break;
      }
    }
    if (!principal.empty()) break;
  }
  if (principal.empty()) return last;

  auto home_answer =
      dav.multistatus("PROPFIND", principal, kHomeQuery, "0", "finding the calendars", Redirects::Within);
  if (auto *failed = std::get_if<Failure>(&home_answer)) return *failed;
  auto &[home_status, home_base] = std::get<std::pair<Multistatus, std::string>>(home_answer);
  std::string home;
  for (const auto &r : home_status.responses) {
    const auto *h = r.find(kCalDav, "calendar-home-set");
    if (h && !h->hrefs.empty()) {
      home = dav.href(home_base, h->hrefs.front());
      if (home.empty()) return left_origins("finding the calendars", resolve_url(home_base, h->hrefs.front()));
      break;
    }
  }
  if (home.empty()) return Failure{FailureKind::NotCalendar, "the account has no calendar home"};
  auto listed = calendars(home);
  if (auto *failed = std::get_if<Failure>(&listed)) return *failed;
  return Discovery{home, std::move(std::get<std::vector<RemoteCalendarInfo>>(listed))};
}

Outcome<std::vector<RemoteCalendarInfo>> CalDavConnector::calendars(const std::string &home_url) {
  settle(home_url);
  const Dav dav = this->dav();
  auto answer = dav.multistatus("PROPFIND", home_url, kCalendarsQuery, "1", "listing calendars", Redirects::Within);
  if (auto *failed = std::get_if<Failure>(&answer)) return *failed;
  auto &[status, base] = std::get<std::pair<Multistatus, std::string>>(answer);
  std::vector<RemoteCalendarInfo> out;
  for (const auto &r : status.responses) {
    if (auto info = calendar_info(dav, r, base)) out.push_back(std::move(*info));
  }
  return out;
}

Outcome<CalendarChanges> CalDavConnector::changes(const RemoteCalendarInfo &stored, const RemoteCalendarInfo &current,
                                                  const std::vector<KnownResource> &known) {
  settle(stored.url);
  const Dav dav = this->dav();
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
        xml_escape(stored.sync_token) +
        R"(</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>)";
    auto answer = dav.multistatus("REPORT", stored.url, body, "0", "syncing events");
    if (auto *ok = std::get_if<std::pair<Multistatus, std::string>>(&answer)) {
      if (ok->first.responses.size() > kMaxResourcesPerCalendar)
        return too_many("syncing events", ok->first.responses.size());
      CalendarChanges out;
      out.sync_token = ok->first.sync_token;
      std::vector<KnownResource> wanted;
      // The calendar as it will be, counted: it may grow past the bound a
      // few changes at a time.
      std::size_t members = known.size();
      for (const auto &r : ok->first.responses) {
        const std::string url = dav.href(stored.url, r.href);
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
    if (const auto kind = std::get<Failure>(answer).kind;
        kind != FailureKind::Refused && kind != FailureKind::NotCalendar) {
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
  settle(calendar_url);
  if (existing) settle(existing->url);
  const Dav dav = this->dav();
  // Without the etag of our copy there is nothing to guard the write with,
  // and one read now could be newer than our copy: refuse, so the caller
  // reads the resource again (with its etag) before anything is written.
  if (existing && existing->etag.empty()) {
    return Failure{FailureKind::Conflict, "saving an event: no etag is known for our copy"};
  }
  std::string base = calendar_url;
  if (!base.ends_with('/')) base += '/';
  std::string url = existing ? existing->url : resolve_url(base, name + ".ics");
  WebRequest request{.method = "PUT",
                     .url = url,
                     .headers = {{"Content-Type", "text/calendar; charset=utf-8"}},
                     .body = ics,
                     .follow_redirects = false};
  request.headers.emplace_back(existing ? "If-Match" : "If-None-Match", existing ? existing->etag : "*");
  auto answer = dav.call(request, "saving an event");
  if (auto *failed = std::get_if<Failure>(&answer)) return *failed;
  auto &response = std::get<WebResponse>(answer);
  if (response.status < 200 || response.status > 299) return failure_for(response.status, "saving an event");
  // A server may keep a new resource under a name of its own choosing and
  // say where in Location.
  if (auto location = response.headers.find("location"); !existing && location != response.headers.end()) {
    if (auto moved = dav.href(url, location->second); !moved.empty()) url = moved;
  }
  Written out{url, {}, std::nullopt};
  // A strong etag in the answer names exactly what we sent. Without one
  // (or with a weak one) our copy can't be trusted: the server may have
  // rewritten the text, or someone may have changed it since. Read it back,
  // text and etag in one answer, and let the mirror show that.
  if (auto found = response.headers.find("etag");
      found != response.headers.end() && !found->second.empty() && !found->second.starts_with("W/")) {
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

Outcome<std::optional<FetchedResource>> CalDavConnector::read(const std::string &url) {
  settle(url);
  return caldav::get_one(dav(), url);
}

Outcome<std::monostate> CalDavConnector::remove(const KnownResource &existing) {
  settle(existing.url);
  const Dav dav = this->dav();
  if (existing.etag.empty()) return Failure{FailureKind::Conflict, "deleting an event: no etag is known for our copy"};
  WebRequest request{.method = "DELETE",
                     .url = existing.url,
                     .headers = {{"If-Match", existing.etag}},
                     .body = {},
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
