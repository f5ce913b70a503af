// Every sentence booking links say to the owner or to a guest, in one place.
#pragma once

#include <string_view>

namespace plumdial::booking::texts {

// Checking a link's settings, first failure wins.
inline constexpr std::string_view kCheckDetails = "Check the link details.";
// Answers an option of the wrong type or outside its range: a duration of 90 or "30", a buffer of
// 121, a daily limit of 0.
inline constexpr std::string_view kCheckOptions = "Please check the booking options.";
// A duration of 20 gets this sentence, while 90 gets kCheckOptions.
inline constexpr std::string_view kDuration = "Choose a duration of 15, 30, 45 or 60 minutes.";
// Used for an empty list and for 101 windows alike. The limit is typed into the sentence, here and
// in others below, so a changed limit needs its sentence changed too.
inline constexpr std::string_view kWindowCount = "Offer at least one time window (up to 100).";
// For an entry that isn't a record, such as a bare 42. A record whose times can't be read gets
// kWindowRange.
inline constexpr std::string_view kWindowShape = "Check your time windows.";
// Shared by several failures: too short, over 24 hours, already ended, too far ahead, not on a
// whole minute, or not a time.
inline constexpr std::string_view kWindowRange =
    "Offer windows within the next 180 days, at least one appointment long.";
// Found whatever order the windows arrive in: 09:30–11:00 listed before 09:00–10:00 still
// overlaps.
inline constexpr std::string_view kWindowsOverlap = "Your offered windows overlap. Combine them into one window.";
// Also the answer when the value isn't a list.
inline constexpr std::string_view kConflictCount = "Choose up to 50 calendars to check.";
// For a list that fits by itself but not with the booking calendar added: 50 others make 51.
inline constexpr std::string_view kConflictCountWithBooking =
    "Choose up to 50 calendars, including the booking calendar.";
// An expiry that can't be read as a time gets this as well as one in the past.
inline constexpr std::string_view kExpiry = "Choose a future expiry date.";
inline constexpr std::string_view kTimezone = "Choose a valid timezone.";
// Covers the texts and ids: an empty or overlong title, a long description or question, a blank
// calendar or account id.
inline constexpr std::string_view kDetails = "Please check the details and try again.";

// The owner's requests.
inline constexpr std::string_view kNotYourCalendar = "Choose one of your own calendars.";
inline constexpr std::string_view kNotWritable = "Choose a calendar that bookings can be written to.";
inline constexpr std::string_view kRangeInvalid = "Choose a range of up to 62 days to check.";
// The curly apostrophe is one character but three bytes in UTF-8, so size() is larger than the
// number of characters shown.
inline constexpr std::string_view kUnknownAction = "Couldn’t finish that. Try again.";
inline constexpr std::string_view kNoSuchLink = "That booking link isn’t there any more.";
inline constexpr std::string_view kNoSuchBooking = "That booking isn’t there any more.";
inline constexpr std::string_view kNotCancellable = "That booking was already cancelled.";
inline constexpr std::string_view kUnavailable = "Couldn’t reach your booking links. Try again.";

// The guest's page.
inline constexpr std::string_view kPageHeading = "When would you like to meet?";
inline constexpr std::string_view kPageLead = "Tell me a day, or pick one below.";
inline constexpr std::string_view kPageMissing = "This booking link isn’t available.";
inline constexpr std::string_view kPagePaused = "This booking link is paused. Check back soon.";
// Same words as kPageHeading but a constant of its own, so either can be reworded alone.
inline constexpr std::string_view kWishLabel = "When would you like to meet?";
inline constexpr std::string_view kWishPlaceholder = "Tomorrow afternoon…";
inline constexpr std::string_view kFindTime = "Find a time";
inline constexpr std::string_view kSuggestions = "Quick date suggestions";
inline constexpr std::string_view kClearWish = "Show all available times";
inline constexpr std::string_view kWishRejected =
    "Try a day like ‘Friday afternoon’, or pick one in the calendar. Include AM or PM for a specific time.";
inline constexpr std::string_view kWishNoRoom =
    "No room for that time just yet. Try another day, or browse the calendar.";
// Says "below", so the times have to come after it on the page; kSlotNotOffered leans on the same
// order.
inline constexpr std::string_view kWishFound = "Found a little room. Pick a time below.";
inline constexpr std::string_view kFirstDay = "Here’s the first day with room for you.";
inline constexpr std::string_view kNoSlots = "No times are available right now. Check back soon.";
// Promises the free times along with the refusal, so it only makes sense next to a fresh list.
inline constexpr std::string_view kSlotTaken =
    "Someone just booked that time. Here are the times still free — pick another.";
inline constexpr std::string_view kSlotNotOffered = "That time isn’t offered. Pick one of the times below.";
inline constexpr std::string_view kGuestName = "Tell us your name (up to 100 characters).";
inline constexpr std::string_view kGuestEmail = "Enter a valid email address.";
inline constexpr std::string_view kGuestAnswer = "Keep your answer under 1,000 characters.";
inline constexpr std::string_view kTooManyTries = "Too many booking attempts. Wait a few minutes and try again.";
inline constexpr std::string_view kBooked = "You’re booked. The invitation is on its way.";
inline constexpr std::string_view kCancelThis = "Cancel this booking";
inline constexpr std::string_view kGuestCancelled = "Your booking is cancelled. The time is free again.";
inline constexpr std::string_view kPickAnother = "Pick another time";
// An unfinished sentence without a full stop: the address has to follow it.
inline constexpr std::string_view kCodeSent = "We sent a code to";
inline constexpr std::string_view kCodeLabel = "Code from your email";
inline constexpr std::string_view kConfirmBooking = "Confirm booking";
// The one code failure that invites another try with the same code; the expired and used sentences
// send the guest back to pick a time.
inline constexpr std::string_view kCodeWrong = "That code doesn’t match. Check your email and try again.";
inline constexpr std::string_view kCodeExpired = "That code has expired. Pick a time to get a new one.";
inline constexpr std::string_view kCodeUsed = "That code was already used. Pick a time to get a new one.";
inline constexpr std::string_view kCodeSubject = "Your booking code";
// Also a beginning only, to be completed by what is being booked.
inline constexpr std::string_view kCodeMailLead = "Your code to book";
// The 15 minutes are plain text and must match how long a code is really accepted.
inline constexpr std::string_view kCodeMailNote =
    "It works for 15 minutes. If you didn’t ask for it, ignore this email.";
inline constexpr std::string_view kCancelledSubject = "Your booking was cancelled";
// Ends in a colon, so the booking's details must come next.
inline constexpr std::string_view kCancelledMail = "Your host cancelled your booking:";
inline constexpr std::string_view kBookingFailed = "Couldn’t book that time. Try again.";
// A promise about the guest's page: showing anything there from the owner's events would make this
// sentence untrue.
inline constexpr std::string_view kReachableNote =
    "Anyone who can reach this service can open your booking page; they see only free times, never your events.";

} // namespace plumdial::booking::texts
