// A CalDAV account's connector that can also read one resource back: what a
// write whose answer was lost needs to learn whether the server stored it.
#pragma once

#include <memory>

#include "connections/caldav_connector.hpp"

namespace plumdial::connections {

class CalDavReadingConnector final : public Connector {
public:
  CalDavReadingConnector(std::string server_url, Login login)
      : inner_(server_url, login), login_(std::move(login)) {}

  Outcome<Discovery> discover() override { return inner_.discover(); }
  Outcome<std::vector<RemoteCalendarInfo>> calendars(const std::string &home_url) override {
    return inner_.calendars(home_url);
  }
  Outcome<CalendarChanges> changes(const RemoteCalendarInfo &stored, const RemoteCalendarInfo &current,
                                   const std::vector<KnownResource> &known) override {
    return inner_.changes(stored, current, known);
  }
  Outcome<Written> put(const std::string &calendar_url, const std::optional<KnownResource> &existing,
                       const std::string &name, const std::string &ics) override {
    return inner_.put(calendar_url, existing, name, ics);
  }
  Outcome<std::monostate> remove(const KnownResource &existing) override { return inner_.remove(existing); }
  Outcome<std::optional<FetchedResource>> read(const std::string &url) override;

private:
  CalDavConnector inner_;
  Login login_;
};

} // namespace plumdial::connections
