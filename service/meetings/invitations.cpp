/*
 * Carries a change to one event row out to its guests, and a guest's answer back to the
 * organiser's row. send_invitations compares the guest lists before and after, then uses
 * write_copy for guests who are users and mail for the rest. An answer comes in through
 * send_answer or apply_reply; where the organiser's row is held here, both end in set_answer,
 * which writes it and calls send_invitations again so that the other copies follow. prepare_rows
 * belongs before the write, because the SEQUENCE it sets decides who is mailed again and whether a
 * guest's answer survives.
 */
#include "meetings/invitations.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/utc_text.hpp"
#include "meetings/itip.hpp"
#include "meetings/texts.hpp"

namespace plumdial::meetings {

namespace {

using calendar::Attendee;
using calendar::EventRecord;

std::int64_t system_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The guests a row invites: every attendee but the organiser, lower case.
std::set<std::string> guests_of(const std::optional<EventRecord> &row) {
  // A set, so an address listed twice in different case is told once. No row gives no guests,
  // which leaves a new event with nobody to withdraw from.
  std::set<std::string> out;
  if (!row) return out;
  for (const auto &a : row->attendees) {
    if (!a.organizer) out.insert(text::lower(a.email));
  }
  return out;
}

// The address passed in must already be lower case, as only the stored side is lowered here. The
// pointer leads into row.attendees and is good only until that list changes; it is null when the
// address isn't listed.
Attendee *attendee(EventRecord &row, const std::string &email) {
  auto found = std::ranges::find_if(row.attendees, [&](const Attendee &a) { return text::lower(a.email) == email; });
  return found == row.attendees.end() ? nullptr : &*found;
}

// Turns a stored time into iCalendar's short form, so apply_reply can match occurrences:
// 2026-10-14T09:00:00 becomes 20261014T090000. An empty id stays empty.
std::string compact(std::string_view wall) {
  std::string out;
  for (char c : wall) {
    if (c != '-' && c != ':') out.push_back(c);
  }
  return out;
}

} // namespace

// The stores and the outbox are held by reference and must outlive this object. An empty clock is
// replaced by system_now, so now_ can be called without a check.
Invitations::Invitations(storage::CalendarStore &calendars, storage::AuthStore &users,
                         storage::MeetingStore &deliveries, auth::Outbox &outbox, Clock now)
    : calendars_(calendars), users_(users), deliveries_(deliveries), outbox_(outbox),
      now_(now ? std::move(now) : Clock(system_now)) {}

// Only an address someone proved is theirs counts as a user of the service:
// an account signed up with another person's address and never confirmed
// must not receive that person's invitations.
Result<std::optional<storage::UserRecord>> Invitations::local_user(const std::string &email) {
  auto user = users_.user_by_email(text::lower(email));
  if (!user) return user.error();
  // To callers an unconfirmed account looks just like no account, so the address is mailed
  // instead. A store failure stays an error and is not taken for an outside guest.
  if (*user && !(*user)->email_confirmed_at) return std::optional<storage::UserRecord>();
  return user;
}

// Looks for an existing copy under the organiser's row id in the guest's local calendar, then
// either removes it or puts a fresh copy of the row, carrying over what belongs to the guest.
Result<void> Invitations::write_copy(const EventRecord &row, const storage::UserRecord &guest, bool removed) {
  auto account = calendars_.ensure_local_account(guest.id, guest.email);
  if (!account) return account.error();
  auto held = calendars_.calendars(guest.id);
  if (!held) return held.error();
  auto own =
      std::ranges::find_if(*held, [&](const calendar::CalendarRecord &c) { return c.account_id == account->id; });
  if (own == held->end()) return Error{"the guest has no local calendar"};
  auto existing = calendars_.event(guest.id, account->id, own->id, row.id);
  if (!existing) return existing.error();
  calendar::EventWrite write;
  if (removed) {
    // A copy that is already gone counts as removed, so a withdrawal can be repeated.
    if (!*existing) return {};
    write.remove.push_back(row.id);
  } else {
    EventRecord copy = row;
    copy.calendar_id = own->id;
    copy.request_id.clear();
    copy.reminder_minutes.reset();
    // The copy counts its own versions, apart from the organiser's row: a copy at 4 becomes 5
    // whatever version the organiser's row has.
    copy.version = 1;
    if (*existing) {
      copy.version = (*existing)->version + 1;
      copy.reminder_minutes = (*existing)->reminder_minutes;
    }
    const std::string self = text::lower(guest.email);
    // Guests who may not see each other see only the organiser and themselves.
    if (row.guests_can_see_other_guests == false) {
      // Trims the copy alone; the organiser's row keeps its full list. This comes before
      // attendee() takes a pointer into the same list, which erasing could leave pointing at the
      // wrong entry.
      std::erase_if(copy.attendees, [&](const Attendee &a) { return !a.organizer && text::lower(a.email) != self; });
    }
    // The answer is the guest's own: the organiser's row may not have heard it yet.
    if (*existing) {
      auto mine =
          std::ranges::find_if((*existing)->attendees, [&](const Attendee &a) { return text::lower(a.email) == self; });
      // The old answer is kept only at an equal SEQUENCE. With both at 2, a "tentative" stays; if
      // the row has moved on to 3, the copy takes the status in the row, which prepare_rows has
      // reset.
      if (auto *kept = attendee(copy, self);
          kept && mine != (*existing)->attendees.end() && copy.sequence == (*existing)->sequence) {
        kept->response_status = mine->response_status;
      }
    }
    write.put.push_back(std::move(copy));
  }
  auto written = calendars_.write_events(guest.id, account->id, own->id, write);
  if (!written) return written.error();
  return {};
}

// For a Reply the roles turn round: owner is the guest who answers, and guest is the organiser's
// address. The int must hold a Method value.
Result<void> Invitations::mail(const Owner &owner, const EventRecord &row, const std::string &guest, int method) {
  const auto kind = static_cast<Method>(method);
  // Two messages with the same key count as one. A REQUEST at SEQUENCE 0 and another at 1 have
  // different keys, while a retry at 0 meets its own claim. The recurrence id keeps one occurrence
  // apart from its series.
  std::string key = owner.account_id + '\n' + owner.calendar_id + '\n' + row.uid + '\n' + row.recurrence_id + '\n' +
                    guest + '\n' + std::string(method_name(kind)) + '\n' + std::to_string(row.sequence);
  // An answer changed is a new message, though the event's SEQUENCE stays.
  if (kind == Method::Reply) {
    for (const auto &a : row.attendees) {
      if (text::lower(a.email) == text::lower(owner.email)) key += '\n' + a.response_status;
    }
  }
  auto claimed = deliveries_.claim_delivery(key, now_());
  if (!claimed) return claimed.error();
  // An earlier claim counts as success, so the caller lists this guest as mailed though nothing
  // was sent this time.
  if (!*claimed) return {};
  const auto now = now_();
  auth::Mail message{
      .recipient = guest,
      .subject = subject_line(kind, row),
      .text = readable_text(kind, row),
      .calendar_method = std::string(method_name(kind)),
      .calendar = build_itip(kind, row, kind == Method::Reply ? owner.email : "", format_utc(now, "%Y%m%dT%H%M%SZ"))};
  if (auto sent = outbox_.send(message, now); !sent) {
    // Not handed over: the next try of this change may send it.
    if (auto released = deliveries_.release_delivery(key); !released) return released.error();
    return sent.error();
  }
  return {};
}

// Works in two passes: first guests who are no longer invited, then those who are. A failed copy
// or mail is noted and the rest still get their turn, but a failed user lookup ends the call at
// once.
Result<Delivered> Invitations::send_invitations(const Owner &owner, const std::optional<EventRecord> &before,
                                                const std::optional<EventRecord> &after) {
  Delivered delivered;
  const EventRecord &row = after ? *after : *before;
  if (!after && !before) return delivered;
  const std::string organizer = organizer_of(row);
  if (organizer.empty() || organizer != text::lower(owner.email)) return delivered;
  const bool gone = !after || after->cancelled;
  const auto was = guests_of(before);
  // Left empty for a deleted or cancelled row, so the first loop reaches every guest and the
  // second does nothing.
  const auto now = gone ? std::set<std::string>() : guests_of(after);
  // A withdrawal counts as a change of its own: the guests' clients take a
  // CANCEL only with a SEQUENCE at least the last REQUEST's.
  EventRecord withdrawn = after ? *after : *before;
  // A deletion brings no new row with a raised SEQUENCE, so one is added here: an event last at 2
  // is withdrawn at 3.
  if (!after) withdrawn.sequence += 1;
  std::optional<std::string> failure;
  // Logs every failure but keeps the first message for the result.
  auto note = [&](const Result<void> &done, const std::string &guest) {
    if (!done) {
      log_line("couldn’t tell a guest about an event: " + done.error().message);
      if (!failure) failure = done.error().message;
    }
    (void)guest;
  };

  // If before had bob and dee and now holds only dee, bob alone is withdrawn. A row first seen
  // already cancelled has no before, so its own guests are used.
  for (const auto &guest : gone ? guests_of(before ? before : after) : was) {
    if (now.contains(guest)) continue;
    auto user = local_user(guest);
    if (!user) return user.error();
    if (*user) {
      // A cancelled occurrence stays as a cancelled row, so the guest's copy
      // of the series loses that day too.
      const bool keep_cancelled = after && after->cancelled && !after->recurrence_id.empty();
      auto done = keep_cancelled ? write_copy(*after, **user, false) : write_copy(withdrawn, **user, true);
      note(done, guest);
      if (done) delivered.copies_removed.push_back(guest);
    } else {
      auto done = mail(owner, withdrawn, guest, static_cast<int>(Method::Cancel));
      note(done, guest);
      if (done) delivered.mailed.push_back("CANCEL " + guest);
    }
  }
  for (const auto &guest : now) {
    auto user = local_user(guest);
    if (!user) return user.error();
    if (*user) {
      auto done = write_copy(*after, **user, false);
      note(done, guest);
      if (done) delivered.copies_written.push_back(guest);
    } else if (!was.contains(guest) || !before || after->sequence > before->sequence) {
      // Reached for a newly added guest, a new event or a raised SEQUENCE. A title change that
      // leaves it at 0 mails nobody; a move from 0 to 1 mails again.
      auto done = mail(owner, *after, guest, static_cast<int>(Method::Request));
      note(done, guest);
      if (done) delivered.mailed.push_back("REQUEST " + guest);
    }
  }
  // One failure makes the whole result an error even if other guests were told. Repeating the call
  // with the same rows doesn't mail those again, as their deliveries stay claimed.
  if (failure) return Error{*failure};
  return delivered;
}

Result<void> Invitations::set_answer(const Owner &organizer, const EventRecord &answered, const std::string &guest,
                                     const std::string &status) {
  EventRecord changed = answered;
  auto *entry = attendee(changed, guest);
  if (!entry || entry->organizer) return Error{std::string(texts::kReplyNotInvited)};
  // The same answer again succeeds without a write, so neither the version nor the copies change.
  if (entry->response_status == status) return {};
  entry->response_status = status;
  changed.version = answered.version + 1;
  calendar::EventWrite write;
  // Ties the write to the version that was read: a row read at 7 is written as 8, and any outcome
  // but Written is reported as a change made meanwhile.
  write.expect.emplace_back(answered.id, answered.version);
  write.put.push_back(changed);
  auto written = calendars_.write_events(organizer.user_id, organizer.account_id, organizer.calendar_id, write);
  if (!written) return written.error();
  if (*written != storage::WriteOutcome::Written) return Error{"the organiser’s event changed meanwhile"};
  // The SEQUENCE is the same in both rows, so this refreshes the local guests' copies and mails
  // nobody outside.
  auto told = send_invitations(organizer, answered, changed);
  if (!told) return told.error();
  return {};
}

Result<void> Invitations::send_answer(const Owner &guest, const EventRecord &copy) {
  const std::string organizer = organizer_of(copy);
  const std::string self = text::lower(guest.email);
  // There is nobody to tell when the event has no organiser or the guest is the organiser.
  if (organizer.empty() || organizer == self) return {};
  auto mine = std::ranges::find_if(copy.attendees, [&](const Attendee &a) { return text::lower(a.email) == self; });
  if (mine == copy.attendees.end()) return {};
  auto user = local_user(organizer);
  if (!user) return user.error();
  if (!*user) {
    // An organiser elsewhere hears the answer as an iMIP REPLY.
    Owner from = guest;
    return mail(from, copy, organizer, static_cast<int>(Method::Reply));
  }
  auto account = calendars_.ensure_local_account((*user)->id, (*user)->email);
  if (!account) return account.error();
  auto held = calendars_.calendars((*user)->id);
  if (!held) return held.error();
  for (const auto &c : *held) {
    if (c.account_id != account->id) continue;
    auto rows = calendars_.events_with_uid((*user)->id, account->id, c.id, copy.uid);
    if (!rows) return rows.error();
    // The uid is shared by a series and its changed occurrences, so the recurrence id must match
    // too, or an answer for one day would land on the whole series.
    auto row = std::ranges::find_if(*rows, [&](const EventRecord &r) { return r.recurrence_id == copy.recurrence_id; });
    if (row == rows->end()) continue;
    if (organizer_of(*row) != organizer) return {};
    return set_answer({(*user)->id, (*user)->email, account->id, c.id}, *row, self, mine->response_status);
  }
  // The organiser no longer holds the event; the answer stays on the guest's copy and this is no
  // error.
  return {};
}

Result<void> Invitations::apply_reply(const Owner &owner, std::string_view reply_text) {
  auto reply = parse_reply(reply_text);
  if (!reply) return reply.error();
  auto rows = calendars_.events_with_uid(owner.user_id, owner.account_id, owner.calendar_id, reply->uid);
  if (!rows) return rows.error();
  // Both sides must be in the short form, since the row stores its recurrence id with dashes and
  // colons.
  auto row = std::ranges::find_if(
      *rows, [&](const EventRecord &r) { return compact(r.recurrence_id) == reply->recurrence_id; });
  if (row == rows->end()) return Error{std::string(texts::kReplyUnknownEvent)};
  if (organizer_of(*row) != text::lower(owner.email)) return Error{std::string(texts::kReplyNotOrganizer)};
  if (row->cancelled) return Error{std::string(texts::kReplyCancelled)};
  return set_answer(owner, *row, reply->attendee, reply->response_status);
}

void prepare_rows(std::vector<EventRecord> &put, const std::vector<EventRecord> &before,
                  const std::string &owner_email) {
  for (auto &row : put) {
    // A row with no earlier version keeps the SEQUENCE and answers it came with.
    auto old = std::ranges::find_if(before, [&](const EventRecord &b) { return b.id == row.id; });
    if (old != before.end()) {
      row.sequence = next_sequence(*old, row);
      // A new time asks every guest to answer again.
      if (row.sequence > old->sequence) {
        for (auto &a : row.attendees) {
          if (!a.organizer) a.response_status = "needsAction";
        }
      }
    }
    // An owner who put themselves on the list takes part as a guest (an
    // event kept from someone else's invitation): no organiser is made up.
    const bool listed = std::ranges::any_of(
        row.attendees, [&](const Attendee &a) { return text::lower(a.email) == text::lower(owner_email); });
    if (row.attendees.empty() || listed || owner_email.empty() || !organizer_of(row).empty()) continue;
    // The organiser goes in front, already accepted: a list of bob alone on ann's calendar becomes
    // ann, then bob.
    row.attendees.insert(row.attendees.begin(),
                         Attendee{.email = owner_email, .response_status = "accepted", .organizer = true});
  }
}

} // namespace plumdial::meetings
