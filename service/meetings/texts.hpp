// The sentences the meeting invitations answer with.
#pragma once

#include <string_view>

namespace plumdial::meetings::texts {

// Holds the fixed wording shown to users for invitation replies, availability searches and event
// changes, as compile-time views of string literals, which last for the whole run, so a view can
// be kept or passed on without copying.
inline constexpr std::string_view kSignInNeeded = "Sign in to answer invitations.";
// The apostrophe is the curly U+2019, three bytes in UTF-8, so size() exceeds the number of
// visible characters.
inline constexpr std::string_view kReplyUnreadable = "That file isn’t an answer to an invitation.";
inline constexpr std::string_view kReplyFailed = "Couldn’t record that answer. Try again.";
inline constexpr std::string_view kSearchUnreadable = "Choose the days to search again.";
// The 31 is plain text, tied to no constant, so a changed limit must be edited here too; likewise
// the 50 in kSearchGuests.
inline constexpr std::string_view kSearchTooLong = "Search up to 31 days at a time.";
inline constexpr std::string_view kSearchZone = "Choose a valid time zone.";
inline constexpr std::string_view kSearchHours = "Choose a meeting length and hours within the day.";
inline constexpr std::string_view kSearchGuests = "Check the guest list: up to 50 guests, each with an e-mail address.";
inline constexpr std::string_view kSearchFailed = "Couldn’t check availability.";
inline constexpr std::string_view kReplyUnknownEvent =
    "That answer is for an event that isn’t in your calendar any more.";
inline constexpr std::string_view kReplyNotOrganizer = "That answer is for an event someone else organises.";
inline constexpr std::string_view kReplyNotInvited = "That answer comes from someone who wasn’t invited.";
inline constexpr std::string_view kOnlyOrganizerChanges =
    "Only the organiser can change this event. You can change your answer and your reminder.";
// Reports a change that was kept, with only the telling of guests outstanding, so the wording
// doesn't ask for a retry as kReplyFailed does.
inline constexpr std::string_view kGuestsNotTold = "Saved, but some guests couldn’t be told about this change yet.";
inline constexpr std::string_view kReplyCancelled = "That event was cancelled, so the answer wasn’t recorded.";

} // namespace plumdial::meetings::texts
