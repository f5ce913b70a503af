// The busy time of a link's conflict calendars, read from the store: times
// only, never what the events are. Events shown as free and cancelled
// occurrences don't block; confirmed bookings of the booking calendar do,
// whichever link made them.
#pragma once

#include <string_view>
#include <vector>

#include "booking/settings.hpp"
#include "booking/slots.hpp"
#include "common/result.hpp"
#include "storage/booking_store.hpp"
#include "storage/calendar_store.hpp"

namespace plumdial::booking {

// Whether every calendar the settings name is one of the user's.
Result<bool> owns_calendars(storage::CalendarStore &store, std::string_view user_id, const BookingSettings &settings);

Result<std::vector<Range>> busy_ranges(storage::CalendarStore &calendars, storage::BookingStore &bookings,
                                       std::string_view user_id, const BookingSettings &settings,
                                       calendar::Instant from, calendar::Instant to);

// The link's offered slots now, read and computed together.
Result<std::vector<Range>> open_slots(storage::CalendarStore &calendars, storage::BookingStore &bookings,
                                      std::string_view user_id, std::string_view link_id,
                                      const BookingSettings &settings, calendar::Instant now);

} // namespace plumdial::booking
