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

// Gets the event as it will be written; may add to it (the guest as an
// attendee, a meeting link) and send what it sends.
using TellGuest = std::function<void(calendar::EventRecord &event, const Guest &guest)>;

// Lists the guest on the event as invited and not yet answered; the
// calendar's own invitations, where its account sends them, do the rest.
inline void record_guest_on_event(calendar::EventRecord &event, const Guest &guest) {
  event.attendees.push_back(calendar::Attendee{.email = guest.email, .display_name = guest.name});
}

} // namespace plumdial::booking
