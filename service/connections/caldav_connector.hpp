// A calendar account on any CalDAV server (iCloud, Radicale, Xandikos, …):
// discovery from the server address (/.well-known/caldav, the principal,
// its calendar home), calendars with colour and access, changes by
// sync-collection with a ctag and etag listing where that isn't offered,
// and writes guarded by If-Match / If-None-Match.
#pragma once

#include "connections/caldav_requests.hpp"
#include "connections/connector.hpp"
#include "connections/url_policy.hpp"
#include "connections/web_client.hpp"

namespace plumdial::connections {

class CalDavConnector final : public Connector {
public:
  // `refuse_private_addresses`: connect to no address on this machine or
  // its local networks (a service shared by several people).
  CalDavConnector(const std::string &server_url, Login login, bool refuse_private_addresses = false);

  Outcome<Discovery> discover() override;
  Outcome<std::vector<RemoteCalendarInfo>> calendars(const std::string &home_url) override;
  Outcome<CalendarChanges> changes(const RemoteCalendarInfo &stored, const RemoteCalendarInfo &current,
                                   const std::vector<KnownResource> &known) override;
  Outcome<Written> put(const std::string &calendar_url, const std::optional<KnownResource> &existing,
                       const std::string &name, const std::string &ics) override;
  Outcome<std::monostate> remove(const KnownResource &existing) override;
  // Reads one resource back, to learn what the server holds when the answer
  // to a write of ours was lost.
  Outcome<std::optional<FetchedResource>> read(const std::string &url) override;

private:
  caldav::Dav dav() { return caldav::Dav{login_, destinations_, refuse_private_addresses_}; }
  // Addresses from the caller come from our store, where they were put
  // after discovery settled them: requests may go there.
  void settle(const std::string &url) { destinations_.settle(url); }

  std::string server_url_; // as libcurl reads it; empty when it isn't one we send a password to
  Login login_;
  Destinations destinations_;
  bool refuse_private_addresses_ = false;
};

} // namespace plumdial::connections
