// The sentences the attachment uploads and downloads answer with.
#pragma once

#include <string_view>

namespace plumdial::attachments::texts {

// These are views of string literals, which live as long as the program, so they can be kept or
// passed on without copying.
inline constexpr std::string_view kSignInNeeded = "Sign in to attach files.";
inline constexpr std::string_view kBadName = "Choose a file with a plain name.";
inline constexpr std::string_view kBadType = "That file’s type isn’t one we can keep.";
inline constexpr std::string_view kEmptyFile = "That file is empty.";
// The figure repeats kMaxFileBytes in store.hpp by hand; change both together, or users are told
// the wrong limit.
inline constexpr std::string_view kTooLarge = "Files can be up to 100 MB each.";
inline constexpr std::string_view kUnreadable = "Upload failed. Try choosing the file again.";
inline constexpr std::string_view kUnknownUpload = "That upload isn’t there any more. Choose the file again.";
inline constexpr std::string_view kWrongOffset = "Upload interrupted. Choose the file again.";
// The 1 MB here is kMaxChunkBytes in store.hpp, also written out by hand, so the two must change
// together.
inline constexpr std::string_view kChunkTooLarge = "Send the file in pieces of up to 1 MB.";
inline constexpr std::string_view kStoreFailed = "Couldn’t upload that file.";
inline constexpr std::string_view kNotLocal =
    "Files can be uploaded to calendars kept by Plumdial. For a Google calendar, attach a Drive link.";
inline constexpr std::string_view kNoSuchFile = "That file isn’t available.";

} // namespace plumdial::attachments::texts
