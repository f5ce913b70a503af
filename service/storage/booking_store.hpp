// Booking links and the bookings made through them. A booking is written in
// the same transaction as its event, after the caller's last look at the
// calendar under the write lock: no second booking can slip in between the
// check that a time is free and the write that takes it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/model.hpp"
#include "common/result.hpp"

namespace plumdial::storage {

struct BookingLinkRecord {
  std::string id; // random, unguessable: the public page's address holds it
  std::string user_id;
  std::string settings; // the checked settings as JSON text
  bool active = true;
  std::int64_t created_at = 0;
};

struct BookingRecord {
  std::string id;
  std::string link_id;
  std::string user_id;
  std::string account_id;
  std::string calendar_id;
  std::string event_id;
  std::int64_t start_at = 0; // seconds since the epoch
  std::int64_t end_at = 0;
  std::string title;
  std::string guest_name;
  std::string guest_email;
  std::string answer;
  std::string status = "confirmed"; // confirmed, cancelled
  std::string manage_token;         // random; the guest's page for this booking
  std::int64_t created_at = 0;
};

enum class BookOutcome { Booked, Taken, NoCalendar, LinkClosed };
enum class CancelOutcome { Cancelled, Missing, AlreadyCancelled };

class BookingStore {
public:
  virtual ~BookingStore() = default;

  virtual Result<void> create_booking_link(const BookingLinkRecord &link) = 0;
  virtual Result<std::vector<BookingLinkRecord>> booking_links(std::string_view user_id) = 0;
  // Any user's link by its id: the public page doesn't know whose it is.
  virtual Result<std::optional<BookingLinkRecord>> booking_link(std::string_view link_id) = 0;
  // False when the user has no such link.
  virtual Result<bool> set_booking_link_active(std::string_view user_id, std::string_view link_id, bool active) = 0;

  virtual Result<std::vector<BookingRecord>> bookings(std::string_view user_id) = 0;
  virtual Result<std::optional<BookingRecord>> booking_by_token(std::string_view manage_token) = 0;
  // Confirmed bookings of one calendar (over all links) meeting [from, to).
  virtual Result<std::vector<BookingRecord>>
  calendar_bookings(std::string_view account_id, std::string_view calendar_id, std::int64_t from, std::int64_t to) = 0;
  // Confirmed bookings of one link starting in [from, to).
  virtual Result<std::vector<BookingRecord>> link_bookings(std::string_view link_id, std::int64_t from,
                                                           std::int64_t to) = 0;

  // Under the write lock and in one transaction: the link must still be
  // open, `still_free` (which reads the calendar through this store, and
  // sees everything committed before it) must say yes, and then the event
  // and the booking are written together. Taken: still_free said no.
  virtual Result<BookOutcome> book(const BookingRecord &booking, const calendar::EventRecord &event,
                                   const std::function<Result<bool>()> &still_free) = 0;
  // The booking marked cancelled and its event removed, together.
  virtual Result<CancelOutcome> cancel_booking(std::string_view user_id, std::string_view booking_id) = 0;
  // The same, by the guest from their booking's page.
  virtual Result<CancelOutcome> cancel_booking_by_token(std::string_view manage_token) = 0;
};

} // namespace plumdial::storage
