// POST /api/meetings/reply: an iTIP REPLY a guest outside the service sent
// back (a file the user opened or dropped on the window), applied to the
// event on the user's local calendar it answers. Body: {"calendar": "<the
// VCALENDAR text>"}; answers 200 {} or 4xx with `error`.
#pragma once

#include "http/router.hpp"
#include "meetings/invitations.hpp"

namespace plumdial::meetings {

void register_meeting_routes(http::Router &router, storage::CalendarStore &calendars, Invitations &invitations);

} // namespace plumdial::meetings
