#pragma once
// Every text the reminder scheduler answers with or logs, in one place.
#include <string_view>

namespace plumdial::notifications::messages {

// Answers of a sync (the page shows the `error` text to the user unchanged).
inline constexpr std::string_view invalid_reminders = "Invalid reminders";
inline constexpr std::string_view unreadable_permissions = "Could not read notification permissions";
inline constexpr std::string_view notifications_unavailable =
    "Notifications aren’t available on your desktop right now.";

// Prefixes of standard-error lines for failures that have no caller.
inline constexpr std::string_view log_delivery_failed = "Could not deliver Plumdial reminder: ";
inline constexpr std::string_view log_store_failed = "Could not save Plumdial reminders: ";
inline constexpr std::string_view log_store_unreadable = "Could not read saved Plumdial reminders: ";
inline constexpr std::string_view log_bus_unavailable = "Plumdial reminders cannot reach the session bus: ";
inline constexpr std::string_view log_timer_unavailable = "Plumdial reminders cannot arm their timer: ";

} // namespace plumdial::notifications::messages
