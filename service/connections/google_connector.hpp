// A Google Calendar account through the Calendar API (v3).
//
// What the generic sync calls a resource is one Google event with its
// changed occurrences, at the address of its master
// (…/calendars/<calendar>/events/<event>); its etag is the master's etag.
// Changes come from events.list with the sync token of the last pass
// (410 Gone: the token expired, so the calendar is listed whole again);
// writes carry If-Match, and 412 is the conflict the CalDAV path reports too.
//
// A new event gets an id of our choosing, made from the name the write
// gives it (its UID's), so sending it again after a lost answer meets the
// first one (409 duplicate) at an address known beforehand, where read()
// looks — as If-None-Match and a named resource do for CalDAV.
//
// The access token is refreshed before it expires and whenever Google
// answers 401; each new one goes to `on_tokens` so the account keeps it
// sealed. A refresh Google refuses is Unauthorized: the user has to connect
// the account again.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "connections/connector.hpp"
#include "connections/google_oauth.hpp"
#include "connections/web_client.hpp"

namespace plumdial::connections {

class GoogleConnector final : public Connector {
public:
  using TokensChanged = std::function<void(const google::Tokens &)>;

  GoogleConnector(google::Settings settings, google::Tokens tokens, TokensChanged on_tokens)
      : settings_(std::move(settings)), tokens_(std::move(tokens)), on_tokens_(std::move(on_tokens)) {}

  Outcome<Discovery> discover() override;
  Outcome<std::vector<RemoteCalendarInfo>> calendars(const std::string &home_url) override;
  Outcome<CalendarChanges> changes(const RemoteCalendarInfo &stored, const RemoteCalendarInfo &current,
                                   const std::vector<KnownResource> &known) override;
  Outcome<Written> put(const std::string &calendar_url, const std::optional<KnownResource> &existing,
                       const std::string &name, const std::string &ics) override;
  Outcome<std::monostate> remove(const KnownResource &existing) override;
  // The event with its changed occurrences; nothing once it is deleted.
  Outcome<std::optional<FetchedResource>> read(const std::string &url) override;
  std::string new_resource_url(const std::string &calendar_url, const std::string &name) const override;

  // The address calendarList.list answers at: the account's "home".
  std::string home_url() const;

private:
  // One Calendar API request with the account's access token, refreshed
  // first when it has expired and once more when Google answers 401.
  Outcome<WebResponse> call(const std::string &method, const std::string &url, const std::string &body = {},
                            const std::string &if_match = {});
  Outcome<std::monostate> refresh_tokens();

  struct Listing {
    std::vector<nlohmann::json> items;
    std::string sync_token;
    bool gone = false; // 410: the sync token is no longer valid
  };
  // The calendar's events since `sync_token` (all of them without one), or
  // only the parts of the event with that iCalendar uid.
  Outcome<Listing> list_events(const std::string &calendar_url, const std::string &sync_token,
                               const std::string &ical_uid = {});

  google::Settings settings_;
  google::Tokens tokens_;
  TokensChanged on_tokens_;
};

} // namespace plumdial::connections
