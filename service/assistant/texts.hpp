// What the assistant says: every fixed sentence in one place.
#pragma once

#include <string_view>

namespace plumdial::assistant::texts {

// Fixed replies as views over string literals, which last for the whole run, so a view can be
// stored or passed on without copying the text. Being `inline`, each constant is one object shared
// by all sources that include the header. Requests, calendar and tasks come first, voice
// recordings second. The transcription tests compare replies with these constants, so a reworded
// sentence carries into them.
inline constexpr std::string_view kMessageMissing = "Type a message for Plumdial.";
// The 2,000 is plain text, bound to no constant here: a change to the limit needs this sentence
// edited as well.
inline constexpr std::string_view kMessageTooLong = "Keep your message under 2,000 characters.";
inline constexpr std::string_view kHistoryInvalid = "Chat history couldn’t be read. Start a new message.";
inline constexpr std::string_view kZoneInvalid = "Choose a valid time zone and try again.";
inline constexpr std::string_view kRequestIdInvalid = "This chat request couldn’t be read. Try again.";
inline constexpr std::string_view kRequestIdReused = "This chat request was already used for another message.";
inline constexpr std::string_view kCalendarUnavailable = "I couldn’t read your calendar just now. Try again.";
inline constexpr std::string_view kTasksUnavailable = "I couldn’t reach your tasks just now. Try again.";
inline constexpr std::string_view kNoWritableCalendar = "You have no calendar I can add events to.";
// The two literals join into one string, so the space after “or” must stay. The curly quotes take
// several bytes each in UTF-8, so size() is larger than the number of characters.
inline constexpr std::string_view kNotUnderstood =
    "I’m not sure what you’d like me to do. Try “What’s on tomorrow?”, “Lunch with Ana Friday at 1” or "
    "“Move my 3 PM to Thursday”.";
inline constexpr std::string_view kEventNotFound = "I couldn’t find that event. Try its title or its day and time.";
inline constexpr std::string_view kWhichEvent = "Which one do you mean?";
inline constexpr std::string_view kNothingToPick =
    "There’s nothing to choose from right now. What would you like to do?";
inline constexpr std::string_view kPickOutOfRange = "Choose one of the numbers I listed.";
inline constexpr std::string_view kNothingToAdjust = "Tell me which event to change first.";
inline constexpr std::string_view kWhenNeeded = "When should it be? Give me a day or a time.";
inline constexpr std::string_view kMoveWhereNeeded = "Where should it go? Give me a new day or time.";
inline constexpr std::string_view kTitleNeeded = "What should I call it?";
inline constexpr std::string_view kTaskNotFound = "I couldn’t find an open task like that.";
inline constexpr std::string_view kNoTasks = "Your task list is empty.";
inline constexpr std::string_view kNobodyNamed = "Who do you mean? Give me a name.";
inline constexpr std::string_view kTargetNeeded = "Which event do you mean?";
inline constexpr std::string_view kConfirmNothing = "There’s nothing waiting for a yes. What would you like to do?";
inline constexpr std::string_view kAllDayMove = "All-day events move by day: give me a day for it.";

} // namespace plumdial::assistant::texts

namespace plumdial::assistant::texts {

// Used for two refusals, the check on the samples and the server's cap on the request body, so the
// wording has to suit both.
inline constexpr std::string_view kRecordingTooLong = "Keep recordings under two minutes.";
inline constexpr std::string_view kRecordingTooShort = "That recording is too short. Try speaking a little longer.";
inline constexpr std::string_view kRecordingUnreadable = "We couldn’t read this recording. Please record it again.";
inline constexpr std::string_view kRecordingSilent = "We didn’t hear any audio. Check your microphone and try again.";
inline constexpr std::string_view kRecordingMissing = "Record a voice message first.";
// Differs from kRecordingSilent, which refuses a recording before the recognizer runs: this one
// answers when the recognizer did run and returned only blanks.
inline constexpr std::string_view kNoSpeech = "We couldn’t make out any speech. Try again.";
inline constexpr std::string_view kTranscriptionFailed = "Couldn’t transcribe this recording. Try again.";

} // namespace plumdial::assistant::texts
