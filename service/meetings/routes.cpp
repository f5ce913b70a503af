/*
 * Registers the POST route that takes calendar text holding a guest's answer and offers it to the
 * caller's own calendars in turn. The first one to accept it ends the search with an empty 200.
 */
#include "meetings/routes.hpp"

#include "common/log.hpp"
#include "http/json_route.hpp"
#include "meetings/texts.hpp"

namespace plumdial::meetings {

// The handler keeps references to the store and the invitations, so both must outlive the router.
void register_meeting_routes(http::Router &router, storage::CalendarStore &calendars, Invitations &invitations) {
  http::route_json(
      router, http::Method::Post, "/api/meetings/reply",
      [&calendars, &invitations](const http::Request &request, const nlohmann::json &body) -> http::JsonResult {
        if (!request.caller) return http::JsonError{401, std::string(texts::kSignInNeeded)};
        const auto &caller = *request.caller;
        if (!body.is_object() || !body.contains("calendar") || !body["calendar"].is_string()) {
          return http::JsonError{400, std::string(texts::kReplyUnreadable)};
        }
        auto account = calendars.ensure_local_account(caller.user_id, caller.email);
        auto held = account ? calendars.calendars(caller.user_id)
                            : Result<std::vector<calendar::CalendarRecord>>(account.error());
        if (!held) {
          log_line("couldn’t read the calendars for an answer: " + held.error().message);
          return http::JsonError{500, std::string(texts::kReplyFailed)};
        }
        std::string refusal;
        for (const auto &c : *held) {
          // Only calendars of the account ensured above are tried; those of the caller's other
          // accounts are passed over.
          if (c.account_id != account->id) continue;
          auto applied = invitations.apply_reply({caller.user_id, caller.email, c.account_id, c.id},
                                                 body["calendar"].get<std::string>());
          if (applied) return http::JsonReply{200, nlohmann::json::object()};
          // Each refusal replaces the one before, so the 422 carries the last calendar's reason,
          // or the unknown-event text if none was tried.
          refusal = applied.error().message;
        }
        return http::JsonError{422, refusal.empty() ? std::string(texts::kReplyUnknownEvent) : refusal};
      });
}

} // namespace plumdial::meetings
