// The sentences remote calendar accounts show the user, in one place.
#pragma once

#include <string>
#include <string_view>

namespace plumdial::connections::texts {

inline constexpr std::string_view kCredentialsMissing = "Enter your Apple Account email and an app-specific password.";
inline constexpr std::string_view kServerUrlInvalid =
    "Enter the calendar server’s address, starting with https:// (or http:// for one on this computer).";
inline constexpr std::string_view kWrongPassword = "Apple didn’t accept that email and app-specific password.";
inline constexpr std::string_view kServerUnreachable =
    "We couldn’t reach Apple Calendar. Check your internet connection and try again.";
inline constexpr std::string_view kNotCalendarServer =
    "That server didn’t answer like a calendar server. Check its address and try again.";
inline constexpr std::string_view kConnectionNotSaved = "We couldn’t save that Apple Calendar connection. Try again.";
inline constexpr std::string_view kAccountMissing = "We couldn’t find that account. Reload your calendars and try again.";
inline constexpr std::string_view kAccountNotRemoved = "We couldn’t remove that account. Try again.";

// In the feed's errors; <email> is the account's.
inline std::string password_refused(const std::string &email) {
  return "Apple Calendar no longer accepts the app-specific password for " + email +
         ". Remove the account and connect it again.";
}
inline std::string google_reconnect(const std::string &email) {
  return "Google needs you to reconnect " + email + ". Choose Add account and sign in to it again.";
}
// The sentence for an account whose provider no longer takes its credentials.
inline std::string credentials_refused(const std::string &provider, const std::string &email) {
  return provider == "google" ? google_reconnect(email) : password_refused(email);
}
inline std::string sync_failed(const std::string &email) {
  return "We couldn’t update the calendars of " + email + " just now, so they show what was saved earlier.";
}

inline std::string answer_unreadable(const std::string &email) {
  return "The calendar server of " + email +
         " sent something we couldn’t read, so its calendars show what was saved earlier.";
}
inline std::string calendar_too_large(const std::string &email) {
  return "A calendar of " + email +
         " is larger than Plumdial brings in (25,000 events or 32 MB at a time), so it shows what was saved earlier.";
}

// Changes kept for a server that can't be reached; <server> is its host name
// (or "Google Calendar").
inline std::string changes_waiting(const std::string &server, std::size_t count) {
  return server + " can’t be reached; " +
         (count == 1 ? std::string("1 change will be sent when it can.")
                     : std::to_string(count) + " changes will be sent when it can.");
}
// A waiting change that met a newer copy on the server once sent.
inline std::string both_versions_kept(const std::string &title, const std::string &server) {
  return "“" + title + "” was changed on " + server + " while your change waited, so both versions are kept.";
}
inline std::string changed_copy_kept(const std::string &title, const std::string &server) {
  return "“" + title + "” was changed on " + server + " before your deletion reached it, so it was kept.";
}

} // namespace plumdial::connections::texts
