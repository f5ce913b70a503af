// Telling the guest about their booking: one call the booking path makes
// before the event is written, so that whatever sends invitations can stand
// in for the default without the booking code changing.
#pragma once

#include <functional>
#include <string>

#include "calendar/model.hpp"

namespace plumdial::booking {

struct Guest {
  std::string name;
  std::string email;
};

// Gets the event as it will be written, in the calendar of the link's owner
// (a user id); may add to it (the guest as an attendee, its organiser, a
// meeting link).
using TellGuest =
    std::function<void(calendar::EventRecord &event, const Guest &guest, const std::string &owner_user_id)>;

// Gets the event once the booking is written, to send what tells the guest
// (an invitation); never called for a time someone else took first.
using GuestBooked = std::function<void(const calendar::EventRecord &event, const std::string &owner_user_id,
                                       const std::string &owner_account_id)>;

// Lists the guest on the event as invited and not yet answered; the
// calendar's own invitations, where its account sends them, do the rest.
inline void record_guest_on_event(calendar::EventRecord &event, const Guest &guest, const std::string &) {
  event.attendees.push_back(calendar::Attendee{.email = guest.email, .display_name = guest.name});
}

} // namespace plumdial::booking
