// Every sentence the service answers an HTTP error with. The web UI shows the
// `error` field of an answer to the user unchanged, so these read like the rest
// of Plumdial: short, warm, sentence case, typographic apostrophes.
#pragma once

#include <string_view>

namespace plumdial::http::texts {

inline constexpr std::string_view kBadRequest = "We couldn’t read that request. Try again.";
inline constexpr std::string_view kInvalidJson = "We couldn’t read that request because it isn’t valid JSON.";
inline constexpr std::string_view kJsonTooDeep = "That request’s JSON is nested too deeply.";
inline constexpr std::string_view kMissingJsonBody = "That request needs a JSON body.";
inline constexpr std::string_view kUnsupportedMediaType =
    "Send that request as JSON, with Content-Type: application/json.";
inline constexpr std::string_view kOriginNotAllowed =
    "Requests from this site aren’t allowed. Start plumdial-service with --allow-origin to let it in.";
inline constexpr std::string_view kHostNotAllowed =
    "Requests for this host name aren’t allowed. Use 127.0.0.1 or localhost.";
inline constexpr std::string_view kNotFound = "There’s nothing here. Check the address and try again.";
inline constexpr std::string_view kMethodNotAllowed = "This address doesn’t take that kind of request.";
inline constexpr std::string_view kPayloadTooLarge = "That’s too much to send at once. Try something smaller.";
inline constexpr std::string_view kUriTooLong = "That address is too long.";
inline constexpr std::string_view kHeadersTooLarge = "That request’s headers are too large.";
inline constexpr std::string_view kInternal = "Something went wrong on our side. Try again in a moment.";
inline constexpr std::string_view kGeneric = "Couldn’t finish that. Try again.";
inline constexpr std::string_view kTooManyConnections =
    "Too many connections from your address at once. Try again in a moment.";
// A write the store refused for a reason no retry mends. The calendar can
// still be read; every path that saves something answers with these.
inline constexpr std::string_view kDiskFull =
    "Plumdial couldn’t save this change: the disk is full. Free up some space and try again.";
inline constexpr std::string_view kDataReadOnly = "Plumdial couldn’t save this change: its data files are read-only.";

// The sentence for an error status that no handler explained itself.
std::string_view for_status(int status);

// The sentence for a failed store operation whose error message is `detail`:
// the disk being full or the data read-only when the store says so, else
// `otherwise`.
std::string_view for_store_failure(std::string_view detail, std::string_view otherwise);

} // namespace plumdial::http::texts
