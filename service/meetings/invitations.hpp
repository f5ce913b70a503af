// Invitations that reach the guests of an event on a local calendar, and
// their answers. A guest who is a user of this service gets a copy of the
// event in their own local calendar (same uid and id, their own answer and
// reminder kept across the organiser's changes); everyone else gets an iMIP
// e-mail (RFC 6047) through the service's mail path. Each message is handed
// to a guest once: a delivery is claimed in the store before it is sent, so a
// change retried after a lost answer sends nothing twice.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/mail.hpp"
#include "calendar/model.hpp"
#include "common/result.hpp"
#include "storage/auth_store.hpp"
#include "storage/calendar_store.hpp"
#include "storage/meeting_store.hpp"

namespace plumdial::meetings {

// The user whose calendar holds the event, and where.
struct Owner {
  std::string user_id;
  std::string email;
  std::string account_id;
  std::string calendar_id;
};

// What a delivery did, for logs and tests.
struct Delivered {
  std::vector<std::string> copies_written; // guests' addresses whose copy was written
  std::vector<std::string> copies_removed;
  std::vector<std::string> mailed; // "REQUEST guest@example.com", "CANCEL …"
};

class Invitations {
public:
  using Clock = std::function<std::int64_t()>;
  Invitations(storage::CalendarStore &calendars, storage::AuthStore &users, storage::MeetingStore &deliveries,
              auth::Outbox &outbox, Clock now = {});

  // Tells the guests of one event row what changed: before is the row as it
  // was (none: just made), after as it is now (none: deleted). Guests added
  // get a REQUEST, guests removed and every guest of a deleted or cancelled
  // row a CANCEL, every guest a REQUEST again when the SEQUENCE rose. Local
  // guests' copies follow every change (a new title too). Nothing happens
  // for a row the owner is a guest of rather than its organiser.
  Result<Delivered> send_invitations(const Owner &owner, const std::optional<calendar::EventRecord> &before,
                                     const std::optional<calendar::EventRecord> &after);

  // Gives the organiser the answer a guest gave on their copy (a row of the
  // guest's own calendar): the organiser's row takes it, and the other local
  // guests' copies show it.
  Result<void> send_answer(const Owner &guest, const calendar::EventRecord &copy);

  // Applies an iTIP REPLY that came back from a guest outside the service to
  // the owner's event it answers: refused when the owner has no such event,
  // is not its organiser, or the sender isn't one of its guests.
  Result<void> apply_reply(const Owner &owner, std::string_view reply_text);

private:
  Result<void> write_copy(const calendar::EventRecord &row, const storage::UserRecord &guest, bool removed);
  Result<void> mail(const Owner &owner, const calendar::EventRecord &row, const std::string &guest, int method);
  Result<std::optional<storage::UserRecord>> local_user(const std::string &email);
  Result<void> set_answer(const Owner &organizer, const calendar::EventRecord &answered, const std::string &guest,
                          const std::string &status);

  storage::CalendarStore &calendars_;
  storage::AuthStore &users_;
  storage::MeetingStore &deliveries_;
  auth::Outbox &outbox_;
  Clock now_;
};

// Adjusts the rows a change writes on the owner's calendar before they are
// written: an event with guests gets its organiser (the owner, unless a guest
// already is or the owner is on the list), and a row whose change is
// significant gets the next SEQUENCE, its guests waiting for new answers.
// before holds the rows the change started from (none for a create).
void prepare_rows(std::vector<calendar::EventRecord> &put, const std::vector<calendar::EventRecord> &before,
                  const std::string &owner_email);

} // namespace plumdial::meetings
