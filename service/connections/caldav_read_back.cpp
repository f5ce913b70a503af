/*
 * Reads one resource back with a GET; a 404 or 410 gives an empty optional, not a Failure.
 */
#include "connections/caldav_read_back.hpp"

#include "connections/caldav_requests.hpp"

namespace plumdial::connections {

Outcome<std::optional<FetchedResource>> CalDavReadingConnector::read(const std::string &url) {
  return caldav::get_one(caldav::Dav{login_}, url);
}

} // namespace plumdial::connections
