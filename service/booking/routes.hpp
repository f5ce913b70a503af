// The owner's booking requests under /api/bookings/ (signed in) and the
// public booking page under /book/ (no sign-in: the link's id is the key,
// random enough that links can't be found by trying).
//
// GET  /api/bookings/options  the calendars bookings can go to
// POST /api/bookings/options  {settings, start, end} → {busy}; {settings, preview: true} → {slots}
// GET  /api/bookings/links    {links, bookings}
// POST /api/bookings/links    {action: create | active | cancel, ...}
// GET  /book/:id              the guest's page; POST books the chosen time
// GET  /book/manage/:token    the guest's booking
#pragma once

#include <functional>
#include <string>

#include "auth/mail.hpp"
#include "auth/rate_limit.hpp"
#include "booking/guest_notice.hpp"
#include "calendar/zones.hpp"
#include "http/router.hpp"
#include "storage/auth_store.hpp"
#include "storage/booking_store.hpp"
#include "storage/calendar_store.hpp"

namespace plumdial::booking {

struct BookingConfig {
  // Where guests reach the service: the start of every link's url.
  std::string public_origin;
  bool rate_limits = true;
  // Sends the guest the code that shows the e-mail is theirs.
  std::function<Result<void>(const auth::Mail &)> send_mail;
  // Signs the page that carries a pending booking to its code.
  std::string form_secret;
  TellGuest tell_guest = record_guest_on_event;
  GuestBooked guest_booked = [](const calendar::EventRecord &, const std::string &, const std::string &) {};
  std::function<calendar::Instant()> now = [] {
    return date::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  };
};

// A guest's posts: generous per address (on a desktop every local client
// shares one), bounded per link.
inline constexpr auth::RateRule kBookPerClient{"booking:client", 150, 600};
inline constexpr auth::RateRule kBookPerLink{"booking:link", 300, 600};

void register_booking_routes(http::Router &router, storage::CalendarStore &calendars, storage::BookingStore &bookings,
                             storage::AuthStore &auth_store, BookingConfig config);

} // namespace plumdial::booking
