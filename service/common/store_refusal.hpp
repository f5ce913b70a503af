// Why the store's writes fail however often they are retried. Such failures
// carry a mark in their message, since the layers above see errors as text
// and still have to tell the user why a change wasn't saved; the store makes
// the marks, the HTTP answers read them.
#pragma once

#include <string_view>

namespace plumdial {

enum class StoreRefusal { None, NoRoom, ReadOnly };

inline constexpr std::string_view kNoRoomMark = "(no room left on the disk)";
inline constexpr std::string_view kReadOnlyMark = "(the data files are read-only)";

// The refusal an error's message is marked with, None for any other failure.
inline StoreRefusal store_refusal_in(std::string_view message) {
  if (message.find(kNoRoomMark) != std::string_view::npos) return StoreRefusal::NoRoom;
  if (message.find(kReadOnlyMark) != std::string_view::npos) return StoreRefusal::ReadOnly;
  return StoreRefusal::None;
}

} // namespace plumdial
