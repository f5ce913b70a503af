// Booking links and bookings in SQLite. Reads go to the readers; a booking is
// checked and written under the write lock in one transaction (see book()).
#include <mutex>

#include "storage/sqlite_event_rows.hpp"
#include "storage/sqlite_store.hpp"

namespace plumdial::storage {

namespace {

constexpr const char *kInsertLink =
    "INSERT INTO booking_links (id, user_id, settings, active, created_at) VALUES (?1, ?2, ?3, ?4, ?5)";
// The id breaks ties between links created at the same time, so the list keeps a steady order.
constexpr const char *kSelectLinks =
    "SELECT id, user_id, settings, active, created_at FROM booking_links WHERE user_id = ?1 ORDER BY created_at, id";
constexpr const char *kSelectLink = "SELECT id, user_id, settings, active, created_at FROM booking_links WHERE id = ?1";
// The user id is part of the condition, so a link belonging to someone else matches no row.
constexpr const char *kSetActive = "UPDATE booking_links SET active = ?3 WHERE user_id = ?1 AND id = ?2";
// A link that doesn't exist and one owned by another user both give no row, and book() answers
// both as closed.
constexpr const char *kLinkOpen = "SELECT active FROM booking_links WHERE id = ?1 AND user_id = ?2";

// The column order is the one read_booking reads by position. The macro lets the compiler join the
// texts into single literals, each with a fixed address for the statement cache.
#define PLUMDIAL_BOOKING_COLUMNS                                                                                       \
  "SELECT id, link_id, user_id, account_id, calendar_id, event_id, start_at, end_at, title, guest_name,"               \
  " guest_email, answer, status, manage_token, created_at FROM bookings"
constexpr const char *kSelectBookings = PLUMDIAL_BOOKING_COLUMNS " WHERE user_id = ?1 ORDER BY start_at, id";
constexpr const char *kSelectByToken = PLUMDIAL_BOOKING_COLUMNS " WHERE manage_token = ?1";
constexpr const char *kSelectBooking = PLUMDIAL_BOOKING_COLUMNS " WHERE user_id = ?1 AND id = ?2";
// Finds confirmed bookings that overlap the range, with touching ends left out. For 100 to 200, a
// booking of 90 to 110 is found, while 70 to 100 and 200 to 230 are not. Note that ?3 is the
// range's start and ?4 its end, though they appear in the other order.
constexpr const char *kSelectCalendarBookings =
    PLUMDIAL_BOOKING_COLUMNS " WHERE account_id = ?1 AND calendar_id = ?2 AND status = 'confirmed'"
                             " AND start_at < ?4 AND end_at > ?3 ORDER BY start_at";
// Goes by start time alone, from ?2 up to but not including ?3. A booking of 90 to 110 is left out
// of the range 100 to 200 here, though the overlap query above would return it.
constexpr const char *kSelectLinkBookings = PLUMDIAL_BOOKING_COLUMNS
    " WHERE link_id = ?1 AND status = 'confirmed' AND start_at >= ?2 AND start_at < ?3 ORDER BY start_at";
#undef PLUMDIAL_BOOKING_COLUMNS
constexpr const char *kInsertBooking =
    "INSERT INTO bookings (id, link_id, user_id, account_id, calendar_id, event_id, start_at, end_at, title,"
    " guest_name, guest_email, answer, status, manage_token, created_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
// The booking's row stays, so its manage token still finds it afterwards; only the calendar event
// is deleted.
constexpr const char *kCancelBooking = "UPDATE bookings SET status = 'cancelled' WHERE id = ?1";
constexpr const char *kDeleteBookedEvent =
    "DELETE FROM calendar_events WHERE account_id = ?1 AND calendar_id = ?2 AND id = ?3";

// Positional, in the column order of kSelectLinks and kSelectLink. SQLite has no boolean type, so
// active is stored as 0 or 1 and any nonzero value reads as true.
BookingLinkRecord read_link(const sqlite::Row &row) {
  return BookingLinkRecord{row.text(0), row.text(1), row.text(2), row.integer(3) != 0, row.integer(4)};
}

// Columns 6, 7 and 14 are the integers start_at, end_at and created_at; the rest are texts. The
// order has to match both the shared column list and the members of BookingRecord.
BookingRecord read_booking(const sqlite::Row &row) {
  return BookingRecord{row.text(0),  row.text(1),    row.text(2),    row.text(3),  row.text(4),
                       row.text(5),  row.integer(6), row.integer(7), row.text(8),  row.text(9),
                       row.text(10), row.text(11),   row.text(12),   row.text(13), row.integer(14)};
}

} // namespace

// A plain insert with no conflict clause, so a clash with an existing row comes back as an error.
Result<void> SqliteStore::create_booking_link(const BookingLinkRecord &link) {
  std::lock_guard lock(mutex_);
  auto insert = statement(kInsertLink);
  if (!insert) return insert.error();
  return (*insert)
      ->bind(1, link.id)
      .bind(2, link.user_id)
      .bind(3, link.settings)
      .bind(4, std::int64_t{link.active ? 1 : 0})
      .bind(5, link.created_at)
      .run();
}

// The statement belongs to the leased reader. The rows are all read into the vector before `lease`
// goes out of scope and gives the reader back.
Result<std::vector<BookingLinkRecord>> SqliteStore::booking_links(std::string_view user_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectLinks);
  if (!select) return select.error();
  return sqlite::rows((*select)->bind(1, user_id), read_link);
}

// Looks up by id alone, with no user to check, and returns inactive links too. The caller has to
// look at `active`.
Result<std::optional<BookingLinkRecord>> SqliteStore::booking_link(std::string_view link_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectLink);
  if (!select) return select.error();
  return sqlite::first_row((*select)->bind(1, link_id), read_link);
}

// Returns whether the user has such a link, not whether its state changed: SQLite counts matched
// rows, so switching on a link that is already on still gives true.
Result<bool> SqliteStore::set_booking_link_active(std::string_view user_id, std::string_view link_id, bool active) {
  std::lock_guard lock(mutex_);
  auto update = statement(kSetActive);
  if (!update) return update.error();
  if (auto done = (*update)->bind(1, user_id).bind(2, link_id).bind(3, std::int64_t{active ? 1 : 0}).run(); !done) {
    return done.error();
  }
  // The count is kept per connection, so it is read before mutex_ is released, while no other
  // write can have replaced it.
  return sqlite3_changes(db_.handle()) > 0;
}

// Cancelled bookings are included, in order of start time; callers tell them apart by status.
Result<std::vector<BookingRecord>> SqliteStore::bookings(std::string_view user_id) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectBookings);
  if (!select) return select.error();
  return sqlite::rows((*select)->bind(1, user_id), read_booking);
}

// The token alone selects the booking, whoever owns it, and a cancelled booking is still found.
Result<std::optional<BookingRecord>> SqliteStore::booking_by_token(std::string_view manage_token) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectByToken);
  if (!select) return select.error();
  return sqlite::first_row((*select)->bind(1, manage_token), read_booking);
}

// Confirmed bookings in one calendar that overlap the range from `from` to `to`. It reads through
// a leased reader and takes no write lock, so it sees only what has been committed.
Result<std::vector<BookingRecord>> SqliteStore::calendar_bookings(std::string_view account_id,
                                                                  std::string_view calendar_id, std::int64_t from,
                                                                  std::int64_t to) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectCalendarBookings);
  if (!select) return select.error();
  return sqlite::rows((*select)->bind(1, account_id).bind(2, calendar_id).bind(3, from).bind(4, to), read_booking);
}

// Confirmed bookings made through one link whose start lies in the range; `to` itself is excluded.
Result<std::vector<BookingRecord>> SqliteStore::link_bookings(std::string_view link_id, std::int64_t from,
                                                              std::int64_t to) {
  auto lease = reader();
  if (!lease) return lease.error();
  auto select = (*lease)->statement(kSelectLinkBookings);
  if (!select) return select.error();
  return sqlite::rows((*select)->bind(1, link_id).bind(2, from).bind(3, to), read_booking);
}

// The write lock is held from before the check until after the commit, and
// BEGIN IMMEDIATE keeps every other connection from writing meanwhile; the
// readers still_free reads through start their snapshot after the lock was
// taken, so they see every booking and event committed before it. Two guests
// asking for one time are thus checked one after the other, and the second
// sees the first's booking.
Result<BookOutcome> SqliteStore::book(const BookingRecord &booking, const calendar::EventRecord &event,
                                      const std::function<Result<bool>()> &still_free) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();

  // Asked again inside the transaction, because the link may have been switched off since the
  // guest opened it.
  auto open = statement(kLinkOpen);
  if (!open) return open.error();
  auto active = sqlite::first_row((*open)->bind(1, booking.link_id).bind(2, booking.user_id), sqlite::first_integer);
  if (!active) return active.error();
  // The two stars tell two cases apart: an empty optional is a link that is missing or not this
  // user's, and 0 is one that is switched off.
  if (!*active || **active == 0) return BookOutcome::LinkClosed;

  // An error from the check is passed on and not taken as "free". The check comes before the first
  // write, so leaving here has nothing to undo.
  auto free = still_free();
  if (!free) return free.error();
  if (!*free) return BookOutcome::Taken;

  // write_one is used because it joins the transaction already open; write_events would queue the
  // change for a transaction of its own. Apart from the event to put, the lists are empty, so no
  // version is checked, Conflict can't occur, and the only refusal left is NoCalendar.
  // booking.event_id must equal event.id, since cancelling deletes the event by the id stored with
  // the booking.
  auto written = write_one(booking.user_id, booking.account_id, booking.calendar_id, EventWrite{{}, {event}, {}});
  if (!written) return written.error();
  if (*written != WriteOutcome::Written) return BookOutcome::NoCalendar;

  // The event has been written but not committed. If this insert fails, the return skips the
  // commit, so no event is left standing without its booking.
  auto insert = statement(kInsertBooking);
  if (!insert) return insert.error();
  if (auto done = (*insert)
                      ->bind(1, booking.id)
                      .bind(2, booking.link_id)
                      .bind(3, booking.user_id)
                      .bind(4, booking.account_id)
                      .bind(5, booking.calendar_id)
                      .bind(6, booking.event_id)
                      .bind(7, booking.start_at)
                      .bind(8, booking.end_at)
                      .bind(9, booking.title)
                      .bind(10, booking.guest_name)
                      .bind(11, booking.guest_email)
                      .bind(12, booking.answer)
                      .bind(13, booking.status)
                      .bind(14, booking.manage_token)
                      .bind(15, booking.created_at)
                      .run();
      !done) {
    return done.error();
  }
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return BookOutcome::Booked;
}

// The shared part of both cancel calls, which must hold mutex_ and an open transaction since it
// makes two writes. Only a "confirmed" booking is changed. An event that has already been deleted
// from the calendar matches no row, and the booking still counts as cancelled.
Result<CancelOutcome> SqliteStore::cancel_found(const std::optional<BookingRecord> &found) {
  if (!found) return CancelOutcome::Missing;
  if (found->status != "confirmed") return CancelOutcome::AlreadyCancelled;
  auto cancel = statement(kCancelBooking);
  if (!cancel) return cancel.error();
  if (auto done = (*cancel)->bind(1, found->id).run(); !done) return done.error();
  auto remove = statement(kDeleteBookedEvent);
  if (!remove) return remove.error();
  if (auto done = (*remove)->bind(1, found->account_id).bind(2, found->calendar_id).bind(3, found->event_id).run();
      !done) {
    return done.error();
  }
  return CancelOutcome::Cancelled;
}

// Cancels for the owner: both the user id and the booking id must match, so another user's booking
// comes back as Missing.
Result<CancelOutcome> SqliteStore::cancel_booking(std::string_view user_id, std::string_view booking_id) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto select = statement(kSelectBooking);
  if (!select) return select.error();
  // Read inside the write transaction, so of two cancels arriving together the second sees the
  // first one's result and gets AlreadyCancelled.
  auto found = sqlite::first_row((*select)->bind(1, user_id).bind(2, booking_id), read_booking);
  if (!found) return found.error();
  auto outcome = cancel_found(*found);
  // Missing and AlreadyCancelled wrote nothing, and an error must not be committed, so only
  // Cancelled goes on to the commit.
  if (!outcome || *outcome != CancelOutcome::Cancelled) return outcome;
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return outcome;
}

// Cancels for whoever holds the token, with no user id asked. Otherwise it takes the same steps as
// cancel_booking.
Result<CancelOutcome> SqliteStore::cancel_booking_by_token(std::string_view manage_token) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin_immediate(db_);
  if (!transaction) return transaction.error();
  auto select = statement(kSelectByToken);
  if (!select) return select.error();
  auto found = sqlite::first_row((*select)->bind(1, manage_token), read_booking);
  if (!found) return found.error();
  auto outcome = cancel_found(*found);
  if (!outcome || *outcome != CancelOutcome::Cancelled) return outcome;
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return outcome;
}

} // namespace plumdial::storage
