// The guest's booking page, rendered here as plain HTML: a form that books
// with no script at all, every value escaped, and a small script (allowed by
// a per-response nonce) that narrows the times to one day at a time.
#pragma once

#include "auth/rate_limit.hpp"
#include "booking/routes.hpp"
#include "http/request.hpp"

namespace plumdial::booking {

struct PageContext {
  storage::CalendarStore &calendars;
  storage::BookingStore &bookings;
  const BookingConfig &config;
  auth::RateLimiter &limiter;
};

http::Response show_booking_page(const PageContext &context, const http::Request &request);
http::Response post_booking_page(const PageContext &context, const http::Request &request);
http::Response show_manage_page(const PageContext &context, const http::Request &request);
// The guest cancels from their booking's page.
http::Response post_manage_page(const PageContext &context, const http::Request &request);

// The longest texts a guest may send.
inline constexpr std::size_t kLongestGuestName = 100;
inline constexpr std::size_t kLongestGuestEmail = 254;
inline constexpr std::size_t kLongestAnswer = 1000;

} // namespace plumdial::booking
