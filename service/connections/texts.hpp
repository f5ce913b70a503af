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
// For a server the user named: one sentence whether nothing listens there
// or something that isn't a CalDAV server does, so the form can't be used
// to tell open ports from closed ones.
inline constexpr std::string_view kNoCalDavServerThere =
    "We couldn’t reach a CalDAV server there. Check its address and try again.";
// A CalDAV answer refused: a document type, more than we take in, or an
// address outside the server it came from.
inline constexpr std::string_view kServerAnswerRefused =
    "That calendar server sent an answer Plumdial doesn’t accept, so the account wasn’t connected.";
inline constexpr std::string_view kConnectionNotSaved = "We couldn’t save that Apple Calendar connection. Try again.";
inline constexpr std::string_view kAccountMissing =
    "We couldn’t find that account. Reload your calendars and try again.";
inline constexpr std::string_view kAccountNotRemoved = "We couldn’t remove that account. Try again.";

// In the feed's errors; <email> is the account's. For an iCloud account:
inline std::string password_refused(const std::string &email) {
  return "Apple Calendar no longer accepts the app-specific password for " + email +
         ". Remove the account and connect it again.";
}
// For any other CalDAV server; <server> is its host (and port) as the user typed it.
inline std::string login_refused(const std::string &server, const std::string &email) {
  return server + " no longer accepts the user name and password of " + email +
         ". Remove the account and connect it again.";
}
inline std::string google_reconnect(const std::string &email) {
  return "Google needs you to reconnect " + email + ". Choose Add account and sign in to it again.";
}
inline std::string sync_failed(const std::string &email) {
  return "We couldn’t update the calendars of " + email + " just now, so they show what was saved earlier.";
}

// One event whose text can't be read is enough to lead here. sync_account reports the first such
// failure, so a calendar found too large after it isn't mentioned.
inline std::string answer_unreadable(const std::string &email) {
  return "The calendar server of " + email +
         " sent something we couldn’t read, so its calendars show what was saved earlier.";
}
// The limits are typed into the text, so changing them elsewhere means changing them here.
inline std::string calendar_too_large(const std::string &email) {
  return "A calendar of " + email +
         " is larger than Plumdial brings in (25,000 events or 32 MB at a time), so it shows what was saved earlier.";
}

inline constexpr std::string_view kTooManyAccounts =
    "You can connect up to 20 calendar accounts. Remove one to add another.";
inline constexpr std::string_view kServerTooSlow = "That calendar server took too long to answer. Try again later.";
inline constexpr std::string_view kAccountBusy =
    "The calendar server took too long with an earlier change, so this one wasn’t saved. Try again in a moment.";
// A change sent, whose server hasn't answered by the write's deadline: it is
// kept and goes on, and saving it again makes no second copy.
inline constexpr std::string_view kChangeStillSending =
    "The calendar server is slow to answer, so this change isn’t confirmed yet. It shows in your calendar once the "
    "server has it; saving it again won’t make a second copy.";

inline std::string too_many_calendars(const std::string &email) {
  return "The calendar server of " + email + " lists more than 100 calendars, so Plumdial shows the first 100.";
}
inline std::string sync_timed_out(const std::string &email) {
  return "The calendar server of " + email + " took too long to answer, so its calendars show what was saved earlier.";
}
// An account whose sync the service didn't survive; it no longer syncs by itself.
inline std::string sync_stopped(const std::string &email) {
  return "Plumdial stopped syncing " + email +
         " because something its calendar server sent couldn’t be read. Remove the account, or connect it again "
         "to try once more.";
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
