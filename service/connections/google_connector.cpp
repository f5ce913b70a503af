/*
 * Keeps calendars in step with the Google Calendar API by turning event JSON into iCalendar text
 * and back. Requests go through call(), which keeps the access token fresh and hands back whatever
 * status Google answers; its callers turn a status they can't use into a Failure. Reading gathers
 * listing pages, groups the items by series and writes each group as one text. Writing runs the
 * other way and sends the master first, because the addresses of the changed occurrences are built
 * from its id.
 */
#include "connections/google_connector.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "calendar/ics_import.hpp"
#include "common/crypto.hpp"
#include "common/url_text.hpp"
#include "connections/google_events.hpp"
#include "connections/ics_export.hpp"

namespace plumdial::connections {

namespace {

using nlohmann::json;

// A token a minute from expiry is refreshed first: a long listing must not
// run into the end of its token halfway through.
constexpr std::int64_t kExpiryMargin = 60;
// Up to this many series changed in one pass are read by uid; more, and one
// full listing costs fewer requests.
constexpr std::size_t kSeriesReadOneByOne = 10;

// Absent, null and non-string values all come back as an empty string. On JSON that isn't an
// object find() gives end(), so a stray item in a listing doesn't throw here.
std::string text_of(const json &object, const char *name) {
  auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Sorts a status by what the sync can do about it: 503 and 429 become Unreachable, as when no
// answer came, and 403 or 404 becomes Refused. Call it only with a status already found unusable,
// since a 200 would come out as Refused too.
Failure status_failure(const WebResponse &response, const std::string &what) {
  const auto detail = what + " answered " + std::to_string(response.status);
  switch (response.status) {
  case 401: return {FailureKind::Unauthorized, detail};
  case 409:
  case 412: return {FailureKind::Conflict, detail};
  default: break;
  }
  if (response.status >= 500 || response.status == 429) return {FailureKind::Unreachable, detail};
  return {FailureKind::Refused, detail};
}

std::optional<json> object_of(const std::string &text) {
  auto parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::string event_url(const std::string &calendar_url, const std::string &event_id) {
  return calendar_url + "/events/" + percent_encode(event_id);
}

// Google takes an event id of 5 to 1024 characters from base32hex (0-9,
// a-v); lower-case hex is within it, whatever the name holds.
std::string event_id_for(const std::string &name) { return crypto::to_hex(crypto::sha256(name)); }

// The calendar an event's address belongs to.
std::string calendar_of(const std::string &event_url) {
  // For /calendars/work/events/abc this leaves /calendars/work, undoing event_url(). Without the
  // marker the result is empty, which read() refuses.
  const auto at = event_url.rfind("/events/");
  return at == std::string::npos ? std::string() : event_url.substr(0, at);
}

// One event as the sync sees it: the master and its changed occurrences.
struct Group {
  std::optional<json> master;
  std::vector<json> exceptions;
};

// Keyed by the series' id: an item with a recurringEventId goes under that id, other items under
// their own, and an item with neither is dropped. The order doesn't matter, because an occurrence
// that comes before its master creates the group the master then fills.
std::map<std::string, Group> group_items(const std::vector<json> &items) {
  std::map<std::string, Group> groups;
  for (const auto &item : items) {
    if (auto master = text_of(item, "recurringEventId"); !master.empty()) {
      groups[master].exceptions.push_back(item);
    } else if (auto id = text_of(item, "id"); !id.empty()) {
      groups[id].master = item;
    }
  }
  return groups;
}

bool recurring(const Group &group) {
  return !group.exceptions.empty() || (group.master && group.master->contains("recurrence"));
}

} // namespace

std::string GoogleConnector::home_url() const { return settings_.api_url + "/calendar/v3/users/me/calendarList"; }

// The stored tokens are replaced only after a successful refresh, so a failure leaves the old ones
// in place. They change before the callback runs, so it gets the tokens the next request will use.
Outcome<std::monostate> GoogleConnector::refresh_tokens() {
  auto fresh = google::refresh(settings_, tokens_.refresh_token, google::unix_now());
  if (const auto *failed = failure_of(fresh)) return *failed;
  tokens_ = std::get<google::Tokens>(fresh);
  if (on_tokens_) on_tokens_(tokens_);
  return std::monostate{};
}

// A Failure from here means that a refresh failed or that no answer came. An HTTP error is an
// ordinary response, left to the caller, because a 404 is a success for remove() but not for a
// listing.
Outcome<WebResponse> GoogleConnector::call(const std::string &method, const std::string &url, const std::string &body,
                                           const std::string &if_match) {
  // With expires_at at 1000, a call at 940 or later refreshes first. A value of 0 skips the time
  // check and leaves an expired token to the 401 path below.
  if (tokens_.access_token.empty() ||
      (tokens_.expires_at != 0 && tokens_.expires_at - kExpiryMargin <= google::unix_now())) {
    if (auto refreshed = refresh_tokens(); !refreshed) return refreshed.error();
  }
  // Covers only the retry after a 401, not the refresh above. It keeps a server that answers 401
  // every time from holding the loop forever.
  bool refreshed = false;
  while (true) {
    WebRequest request{.method = method, .url = url, .headers = {}, .body = body, .follow_redirects = false};
    request.headers = {{"Authorization", "Bearer " + tokens_.access_token}, {"Accept", "application/json"}};
    if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    if (!if_match.empty()) request.headers.emplace_back("If-Match", if_match);
    auto response = send(request, Login{});
    if (!response) {
      return Failure{FailureKind::Unreachable, "Google Calendar didn't answer: " + response.error().problem};
    }
    if (response->status == 401 && !refreshed) {
      // Revoked or expired early: one refresh, then the answer stands.
      if (auto refreshed = refresh_tokens(); !refreshed) return refreshed.error();
      refreshed = true;
      continue;
    }
    return std::move(*response);
  }
}

Outcome<Discovery> GoogleConnector::discover() {
  auto listed = calendars(home_url());
  if (const auto *failed = failure_of(listed)) return *failed;
  return Discovery{home_url(), std::get<std::vector<RemoteCalendarInfo>>(std::move(listed))};
}

// The argument goes unused: the list's address follows from the settings. A failure on a later
// page drops the pages already read, so the caller gets the full list or none of it.
Outcome<std::vector<RemoteCalendarInfo>> GoogleConnector::calendars(const std::string &) {
  std::vector<RemoteCalendarInfo> found;
  std::string page;
  do {
    std::string url = home_url() + "?maxResults=250";
    if (!page.empty()) url += "&pageToken=" + percent_encode(page);
    auto answer = call("GET", url);
    if (const auto *failed = failure_of(answer)) return *failed;
    const auto &response = std::get<WebResponse>(answer);
    if (response.status != 200) return status_failure(response, "calendarList.list");
    auto body = object_of(response.body);
    if (!body) return Failure{FailureKind::NotCalendar, "calendarList.list answered without a list"};
    if (auto items = body->find("items"); items != body->end() && items->is_array()) {
      for (const auto &item : *items) {
        const auto id = text_of(item, "id");
        // The id test has to come first: value() throws on JSON that isn't an object, and such an
        // item has an empty id.
        if (id.empty() || item.value("deleted", false)) continue;
        auto name = text_of(item, "summaryOverride");
        if (name.empty()) name = text_of(item, "summary");
        auto role = text_of(item, "accessRole");
        if (role != "owner" && role != "writer") role = "reader";
        found.push_back({.url = settings_.api_url + "/calendar/v3/calendars/" + percent_encode(id),
                         .name = name.empty() ? id : name,
                         .color = text_of(item, "backgroundColor"),
                         .access_role = role,
                         .ctag = text_of(item, "etag"),
                         .sync_token = {}});
      }
    }
    page = text_of(*body, "nextPageToken");
  } while (!page.empty());
  return found;
}

// No call in this class passes both a sync token and a uid. With both empty the whole calendar is
// listed, so a caller that wants one event must check that its uid isn't empty.
Outcome<GoogleConnector::Listing> GoogleConnector::list_events(const std::string &calendar_url,
                                                               const std::string &sync_token,
                                                               const std::string &ical_uid) {
  Listing listing;
  std::string page;
  do {
    // Masters with their changed occurrences, cancelled ones included: what
    // a series is made of, never its expansion.
    std::string url = calendar_url + "/events?singleEvents=false&showDeleted=true&maxResults=250";
    if (!sync_token.empty()) url += "&syncToken=" + percent_encode(sync_token);
    if (!ical_uid.empty()) url += "&iCalUID=" + percent_encode(ical_uid);
    if (!page.empty()) url += "&pageToken=" + percent_encode(page);
    auto answer = call("GET", url);
    if (const auto *failed = failure_of(answer)) return *failed;
    const auto &response = std::get<WebResponse>(answer);
    // Without a token, a 410 isn't about expiry and falls through to the failure below. Items from
    // earlier pages may already be in the listing, so changes() replaces it as a whole when gone
    // is set.
    if (response.status == 410 && !sync_token.empty()) {
      listing.gone = true;
      return listing;
    }
    if (response.status != 200) return status_failure(response, "events.list");
    auto body = object_of(response.body);
    if (!body) return Failure{FailureKind::NotCalendar, "events.list answered without a list"};
    if (auto items = body->find("items"); items != body->end() && items->is_array()) {
      for (auto &item : *items) listing.items.push_back(std::move(item));
    }
    page = text_of(*body, "nextPageToken");
    if (page.empty()) listing.sync_token = text_of(*body, "nextSyncToken");
  } while (!page.empty());
  return listing;
}

// Works in three steps: list what changed, complete the series of which only parts came, then
// report each event as changed or removed. A failed request ends the pass without a result.
Outcome<CalendarChanges> GoogleConnector::changes(const RemoteCalendarInfo &stored, const RemoteCalendarInfo &current,
                                                  const std::vector<KnownResource> &known) {
  auto listed = list_events(current.url, stored.sync_token);
  if (const auto *failed = failure_of(listed)) return *failed;
  auto listing = std::get<Listing>(std::move(listed));
  // Tells whether an event missing from the listing has been deleted: that holds for a full
  // listing, not for an incremental one.
  bool whole = stored.sync_token.empty();
  if (listing.gone) {
    // The token expired on Google's side: start over from a full listing.
    auto again = list_events(current.url, {});
    if (const auto *failed = failure_of(again)) return *failed;
    // list_events() sets gone only when it was given a token, so this second listing can't ask for
    // another restart.
    listing = std::get<Listing>(std::move(again));
    whole = true;
  }
  auto groups = group_items(listing.items);
  if (!whole) {
    // A change to one part of a series says nothing of its other parts, so
    // each series touched is read whole: by its uid, or — when many are —
    // in one full listing (the sync token stays this pass's).
    std::vector<std::pair<std::string, std::string>> partial; // id, uid
    for (const auto &[id, group] : groups) {
      if (!recurring(group)) continue;
      auto uid = group.master ? text_of(*group.master, "iCalUID") : text_of(group.exceptions.front(), "iCalUID");
      partial.emplace_back(id, uid);
    }
    // An empty uid would drop the filter in list_events() and fetch the whole calendar for one
    // series, so one full listing serves them all instead.
    const bool any_without_uid = std::ranges::any_of(partial, [](const auto &p) { return p.second.empty(); });
    if (partial.size() > kSeriesReadOneByOne || any_without_uid) {
      auto full = list_events(current.url, {});
      if (const auto *failed = failure_of(full)) return *failed;
      auto all = group_items(std::get<Listing>(full).items);
      for (const auto &[id, uid] : partial) {
        if (auto found = all.find(id); found != all.end()) groups[id] = found->second;
      }
    } else {
      for (const auto &[id, uid] : partial) {
        auto parts = list_events(current.url, {}, uid);
        if (const auto *failed = failure_of(parts)) return *failed;
        auto read = group_items(std::get<Listing>(parts).items);
        if (auto found = read.find(id); found != read.end()) groups[id] = found->second;
      }
    }
  }

  CalendarChanges result;
  // Comes from the listing that found the changes, not from the later reads. Their token would be
  // newer, and a single event changed in between would be missed, since only series are taken from
  // those reads.
  result.sync_token = listing.sync_token;
  std::set<std::string> alive;
  for (const auto &[id, group] : groups) {
    if (!group.master) {
      // Occurrences of a series that isn't in this calendar (an invitation
      // to one occurrence): each stands as an event of its own.
      for (auto item : group.exceptions) {
        const auto own_id = text_of(item, "id");
        const auto url = event_url(current.url, own_id);
        // Edits the loop's own copy. Without this field the item can be handed on as a master with
        // no exceptions.
        item.erase("recurringEventId");
        auto rows = google::rows_from_google(item, {});
        if (rows.empty()) {
          result.removed.push_back(url);
          continue;
        }
        alive.insert(url);
        result.changed.push_back({url, text_of(item, "etag"), write_ics(rows)});
      }
      continue;
    }
    const auto url = event_url(current.url, id);
    auto rows = google::rows_from_google(*group.master, group.exceptions);
    // A deleted event arrives as a cancelled master, which gives no rows. Its address is reported
    // even if it isn't among the known ones.
    if (rows.empty()) {
      result.removed.push_back(url);
      continue;
    }
    alive.insert(url);
    result.changed.push_back({url, text_of(*group.master, "etag"), write_ics(rows)});
  }
  // With A, B and C known and a full listing that holds A and a cancelled B, B is already in
  // removed and only C is added here.
  if (whole) {
    for (const auto &k : known) {
      if (!alive.contains(k.url) &&
          std::find(result.removed.begin(), result.removed.end(), k.url) == result.removed.end()) {
        result.removed.push_back(k.url);
      }
    }
  }
  return result;
}

Outcome<Written> GoogleConnector::put(const std::string &calendar_url, const std::optional<KnownResource> &existing,
                                      const std::string &name, const std::string &ics) {
  auto read = calendar::read_ics(ics);
  // Points into read.events, so that list has to stay alive and unchanged until the occurrences
  // are written.
  const calendar::EventRecord *master = nullptr;
  for (const auto &row : read.events) {
    if (row.recurrence_id.empty()) {
      master = &row;
      break;
    }
  }
  if (!master) return Failure{FailureKind::Refused, "the event to write has no master"};

  // A change is a patch: what the mirror doesn't hold (Meet links,
  // attachments, extended properties) stays as Google has it.
  auto fields = google::row_to_google(*master);
  if (existing) fields.erase("iCalUID");
  // Has to be the id that new_resource_url() predicts. With an empty name the field is left out
  // and the address comes from the id in Google's answer.
  if (!existing && !name.empty()) fields["id"] = event_id_for(name);
  const auto body = fields.dump();
  // With guests, Google mails them the invitation, the change or the
  // cancellation itself: the one path that reaches them for this calendar.
  const std::string notify = master->attendees.empty() ? "" : "?sendUpdates=all";
  // If the event changed since this etag, Google answers 412, which becomes Conflict. An insert
  // has no etag to check; a repeat under the same chosen id meets 409, which is a Conflict too.
  auto answer = existing ? call("PATCH", existing->url + notify, body, existing->etag)
                         : call("POST", calendar_url + "/events" + notify, body);
  if (const auto *failed = failure_of(answer)) return *failed;
  const auto &response = std::get<WebResponse>(answer);
  // For an insert these statuses can't mean a deleted event, so they go on to the general failure.
  if (existing && (response.status == 404 || response.status == 410)) {
    // Deleted on Google since our copy: as much a newer copy as a change.
    return Failure{FailureKind::Conflict, "the event is gone from Google"};
  }
  if (response.status != 200 && response.status != 201) {
    return status_failure(response, existing ? "events.update" : "events.insert");
  }
  auto written = object_of(response.body);
  if (!written || text_of(*written, "id").empty()) {
    return Failure{FailureKind::Refused, "Google answered a write without the event"};
  }
  const auto master_id = text_of(*written, "id");
  Written done{existing ? existing->url : event_url(calendar_url, master_id), text_of(*written, "etag"), std::nullopt};

  // Each changed occurrence is written as the instance it replaces.
  for (const auto &row : read.events) {
    if (row.recurrence_id.empty() || row.cancelled) continue;
    const auto instance = google::instance_id(master_id, row, *master);
    if (instance.empty()) continue;
    auto changed =
        call("PATCH", event_url(calendar_url, instance), google::override_to_google(row, *master, master_id).dump());
    if (const auto *failed = failure_of(changed)) return *failed;
    // Each occurrence is a request of its own, so a failure here leaves the master and the earlier
    // occurrences written.
    if (const auto &r = std::get<WebResponse>(changed); r.status != 200) return status_failure(r, "events.update");
  }
  return done;
}

Outcome<std::monostate> GoogleConnector::remove(const KnownResource &existing) {
  // The etag keeps a copy that changed since the last sync from being deleted: the 412 becomes
  // Conflict.
  auto answer = call("DELETE", existing.url, {}, existing.etag);
  if (const auto *failed = failure_of(answer)) return *failed;
  const auto &response = std::get<WebResponse>(answer);
  // Already gone is what was asked for.
  if (response.status == 200 || response.status == 204 || response.status == 404 || response.status == 410) {
    return std::monostate{};
  }
  return status_failure(response, "events.delete");
}

// Uses the same hash as put(), so the two must change together.
std::string GoogleConnector::new_resource_url(const std::string &calendar_url, const std::string &name) const {
  return event_url(calendar_url, event_id_for(name));
}

// An empty optional means the event is gone; a Failure means its state isn't known.
Outcome<std::optional<FetchedResource>> GoogleConnector::read(const std::string &url) {
  const auto calendar_url = calendar_of(url);
  if (calendar_url.empty()) return Failure{FailureKind::Refused, "reading " + url + ": not an event's address"};
  auto answer = call("GET", url);
  if (const auto *failed = failure_of(answer)) return *failed;
  const auto &response = std::get<WebResponse>(answer);
  if (response.status == 404 || response.status == 410) return std::optional<FetchedResource>{};
  if (response.status != 200) return status_failure(response, "events.get");
  auto master = object_of(response.body);
  if (!master) return Failure{FailureKind::Unreadable, "events.get answered without an event"};
  if (text_of(*master, "status") == "cancelled") return std::optional<FetchedResource>{};
  std::vector<json> exceptions;
  // The uid is tested because an empty one would make list_events() list the whole calendar.
  if (master->contains("recurrence") && !text_of(*master, "iCalUID").empty()) {
    // The changed occurrences are events of their own, found by the uid.
    auto parts = list_events(calendar_url, {}, text_of(*master, "iCalUID"));
    if (const auto *failed = failure_of(parts)) return *failed;
    const auto id = text_of(*master, "id");
    for (auto &item : std::get<Listing>(parts).items) {
      // The listing by uid also brings the master, which has no recurringEventId and is left out
      // here.
      if (text_of(item, "recurringEventId") == id) exceptions.push_back(std::move(item));
    }
  }
  auto rows = google::rows_from_google(*master, exceptions);
  if (rows.empty()) return std::optional<FetchedResource>{};
  return std::optional<FetchedResource>{FetchedResource{url, text_of(*master, "etag"), write_ics(rows)}};
}

} // namespace plumdial::connections
