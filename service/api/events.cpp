#include "api/events.hpp"

#include <stdexcept>

#include "calendar/feed.hpp"
#include "common/log.hpp"

namespace plumdial::api {

namespace {

// Single events are selected by their stored wall times; a day of slack on
// each side covers every zone's offset.
std::string widened(calendar::Days day, int by) { return calendar::format_date(day + date::days{by}); }

} // namespace

const date::time_zone *machine_zone() {
  try {
    return date::current_zone();
  } catch (const std::exception &) {
    return date::locate_zone("UTC");
  }
}

void register_events(http::Router &router, storage::CalendarStore &store, const date::time_zone *floating,
                     AccountErrors account_errors) {
  router.add(http::Method::Get, "/api/google/events", [&store, floating, account_errors](const http::Request &request) {
    if (!request.caller) return http::error_response(401, "Sign in to Plumdial to continue.");
    auto date_text = request.query_value("date");
    auto day = date_text ? calendar::parse_date(*date_text) : std::nullopt;
    if (!day) return http::error_response(400, texts::kDateInvalid);

    const auto &caller = *request.caller;
    if (auto local = store.ensure_local_account(caller.user_id, caller.email); !local) {
      log_line("couldn’t make the local calendar account: " + local.error().message);
      return http::error_response(500, texts::kCalendarsUnavailable);
    }
    auto accounts = store.accounts(caller.user_id);
    auto calendars = store.calendars(caller.user_id);
    if (!accounts || !calendars) {
      log_line("couldn’t list calendars: " + (!accounts ? accounts.error() : calendars.error()).message);
      return http::error_response(500, texts::kCalendarsUnavailable);
    }

    calendar::FeedInput input{.user_email = caller.email,
                              .accounts = std::move(*accounts),
                              .calendars = {},
                              .errors = account_errors ? account_errors(caller.user_id) : std::vector<std::string>{},
                              .range = calendar::feed_range(*day),
                              .floating = floating};
    for (auto &c : *calendars) {
      auto events = store.events_near(caller.user_id, c.account_id, c.id, widened(input.range.from, -1),
                                      widened(input.range.to, 1));
      calendar::CalendarEvents source{std::move(c), std::nullopt};
      if (events) {
        source.events = std::move(*events);
      } else {
        log_line("couldn’t read a calendar: " + events.error().message);
      }
      input.calendars.push_back(std::move(source));
    }
    auto response = http::json_response(200, calendar::build_feed(input));
    response.headers.set("Cache-Control", "no-store");
    return response;
  });
}

} // namespace plumdial::api
