/*
 * Derives the wording about an account from its provider and server_url; credentials_refused picks
 * its sentence using the other two functions.
 */
#include "connections/account_names.hpp"

#include "connections/texts.hpp"
#include "connections/url_policy.hpp"

namespace plumdial::connections {

std::string server_name(const storage::RemoteAccount &account) {
  if (account.provider == "google") return "Google Calendar";
  std::string host = account.server_url;
  if (auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  if (auto path = host.find('/'); path != std::string::npos) host.erase(path);
  // The path is already gone, so an @ in it can't be mistaken for the login's end:
  // user@host:8443/x leaves host:8443.
  if (auto login = host.rfind('@'); login != std::string::npos) host.erase(0, login + 1);
  return host.empty() ? account.email : host;
}

bool on_icloud(const storage::RemoteAccount &account) {
  if (account.provider != "caldav") return false;
  // An address that yields no origin counts as not iCloud.
  auto origin = origin_of(account.server_url);
  return origin && is_icloud(*origin);
}

std::string credentials_refused(const storage::RemoteAccount &account) {
  if (account.provider == "google") return texts::google_reconnect(account.email);
  if (on_icloud(account)) return texts::password_refused(account.email);
  return texts::login_refused(server_name(account), account.email);
}

} // namespace plumdial::connections
