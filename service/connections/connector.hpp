// What the service needs from a calendar provider to mirror an account and
// write back to it. CalDAV implements it now; another provider (Google's
// REST interface) fits behind the same operations, with its own meaning of
// "resource" (one event and its exceptions) and "etag".
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "connections/web_client.hpp"

namespace plumdial::connections {

enum class FailureKind {
  Unauthorized, // the provider refused the login
  Unreachable,  // no answer, or a server error
  NotCalendar,  // the address answers, but not as a calendar server
  Conflict,     // the resource changed since our copy (If-Match failed)
  Refused,      // the provider refused the request (read-only, too large, …)
  Unreadable,   // the provider answered with something we can't read (broken XML or iCalendar)
  TooLarge,     // the answer, or the calendar, is over what we take in one sync
  TooMany,      // the account lists more calendars than we mirror; the first ones are synced
  TimedOut,     // the sync ran past its deadline; what it applied stays
};

struct Failure {
  FailureKind kind;
  std::string detail; // for the log; never holds a password
};

template <class T> using Outcome = Result<T, Failure>;

template <class T> const Failure *failure_of(const Outcome<T> &outcome) { return std::get_if<Failure>(&outcome); }

struct RemoteCalendarInfo {
  std::string url;
  std::string name;
  std::string color;       // CSS colour, or empty
  std::string access_role; // owner, writer or reader
  std::string ctag;
  std::string sync_token;
};

struct Discovery {
  std::string home_url;
  std::vector<RemoteCalendarInfo> calendars;
};

struct KnownResource {
  std::string url;
  std::string etag;
  // Made by us since the calendar's last sync. The changes since that sync
  // may leave it out even once it is deleted there (made and deleted in
  // between, it never existed at either end), so it is asked after itself.
  bool made_here = false;
};

struct FetchedResource {
  std::string url;
  std::string etag;
  std::string ics;
};

// What changed in a calendar since the state we hold.
struct CalendarChanges {
  std::vector<FetchedResource> changed; // new or different
  std::vector<std::string> removed;     // urls
  std::string sync_token;               // to keep for the next time
};

struct Written {
  std::string url;
  std::string etag;
  // The server's copy as read back after a write whose answer carried no
  // etag: what the server holds then is what the mirror must show, with
  // the etag that came with it. Empty when the answer named the etag.
  std::optional<std::string> read_back;
};

class Connector {
public:
  virtual ~Connector() = default;

  // Finds the account's calendars from its server address.
  virtual Outcome<Discovery> discover() = 0;
  // The calendars of a home found before.
  virtual Outcome<std::vector<RemoteCalendarInfo>> calendars(const std::string &home_url) = 0;
  // `stored` is the calendar as we synced it last (tokens), `current` as
  // the listing shows it now.
  virtual Outcome<CalendarChanges> changes(const RemoteCalendarInfo &stored, const RemoteCalendarInfo &current,
                                           const std::vector<KnownResource> &known) = 0;
  // Writes a resource: over `existing` only if it still has the etag we
  // hold, or as a new resource named after `name` only if none exists.
  virtual Outcome<Written> put(const std::string &calendar_url, const std::optional<KnownResource> &existing,
                               const std::string &name, const std::string &ics) = 0;
  virtual Outcome<std::monostate> remove(const KnownResource &existing) = 0;
  // One resource as the server holds it now (nothing when it is gone): how a
  // write whose answer was lost learns whether it was stored. A provider
  // that can't say answers Refused, and the write counts as unanswered.
  virtual Outcome<std::optional<FetchedResource>> read(const std::string &url) {
    return Failure{FailureKind::Refused, "reading " + url + ": not offered"};
  }
  // Where put() makes a new resource named after `name`: known before it is
  // sent, so a write whose answer was lost can look there. A CalDAV server
  // takes the name as the file name.
  virtual std::string new_resource_url(const std::string &calendar_url, const std::string &name) const {
    std::string base = calendar_url;
    if (!base.ends_with('/')) base += '/';
    return resolve_url(base, name + ".ics");
  }
};

} // namespace plumdial::connections
