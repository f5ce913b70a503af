// POST /api/assistant: a message in plain language, with a short history and
// the user's time zone, answered by the built-in engine (planner.hpp).
//
// Request: {message, stream, requestId, timeZone, history: [{role, text}]}.
// Answer: a ChatReply {message, changed, eventReferences: [{eventId, label}]}
// as JSON, or, when `stream` is true, as an event stream of `message` records
// (the whole text so far) ending in one `result` record with the reply. A
// request that can't be read is 400 {error} as JSON.
//
// The engine reads and changes the calendar and tasks through the routes the
// window calls (the feed, the event change, the task list), looked up in the
// same router with the caller already verified: every ownership check, bound
// and etag of a change from the window holds here too. A `requestId` seen
// before for the same user and message answers the reply it got then without
// acting again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "assistant/transcriber.hpp"
#include "http/router.hpp"

namespace plumdial::assistant {

struct EndpointSettings {
  // The moment requests are read against; tests fix it.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

void register_assistant(http::Router &router, EndpointSettings settings = {});

// POST /api/assistant/transcribe: a multipart form with one field `audio`, a
// 16 kHz mono WAV of at most two minutes (wav_check.hpp), answered with
// {"text": "<transcript>"}, or 4xx/5xx {error}. One recording is transcribed
// at a time: the recognizer takes the machine's cores while it runs.
inline constexpr std::string_view kTranscribePath = "/api/assistant/transcribe";
// The bound the server holds this path's bodies to: the largest recording and
// the form around it.
inline constexpr std::size_t kMaxTranscribeBody = 3840044 + 16384;
void register_transcription(http::Router &router, std::shared_ptr<Transcriber> transcriber);

} // namespace plumdial::assistant
