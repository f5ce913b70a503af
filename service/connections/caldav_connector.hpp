// A calendar account on any CalDAV server (iCloud, Radicale, Xandikos, …):
// discovery from the server address (/.well-known/caldav, the principal,
// its calendar home), calendars with colour and access, changes by
// sync-collection with a ctag and etag listing where that isn't offered,
// and writes guarded by If-Match / If-None-Match.
#pragma once

#include "connections/connector.hpp"
#include "connections/web_client.hpp"

namespace plumdial::connections {

class CalDavConnector final : public Connector {
public:
  CalDavConnector(std::string server_url, Login login) : server_url_(std::move(server_url)), login_(std::move(login)) {}

  Outcome<Discovery> discover() override;
  Outcome<std::vector<RemoteCalendarInfo>> calendars(const std::string &home_url) override;
  Outcome<CalendarChanges> changes(const RemoteCalendarInfo &stored, const RemoteCalendarInfo &current,
                                   const std::vector<KnownResource> &known) override;
  Outcome<Written> put(const std::string &calendar_url, const std::optional<KnownResource> &existing,
                       const std::string &name, const std::string &ics) override;
  Outcome<std::monostate> remove(const KnownResource &existing) override;

private:
  std::string server_url_;
  Login login_;
};

} // namespace plumdial::connections
