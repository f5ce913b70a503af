/*
 * Answers the owner's JSON requests about booking links and passes guests' page requests on to the
 * page code. register_booking_routes builds one shared Context, then adds four JSON routes that
 * turn away a request without a caller before their handler runs, and four page routes without
 * that check. Settings from the owner pass through checked_settings before slots or busy time are
 * worked out or a link is stored. A link keeps its settings as JSON text, which get_links and
 * tell_guest_cancelled parse again, so the field names they read must match what settings_json
 * writes.
 */
#include "booking/routes.hpp"

#include <memory>

#include "booking/busy.hpp"
#include "booking/page.hpp"
#include "booking/settings.hpp"
#include "booking/texts.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "http/json_route.hpp"

namespace plumdial::booking {

namespace {

using http::JsonError;
using http::JsonReply;
using http::JsonResult;
using nlohmann::json;

constexpr std::string_view kLocalAccountPrefix = "local:";
// Busy time is asked for a grid of days, not for months at once.
constexpr auto kLongestBusyRange = std::chrono::hours(24 * 62);

// Shared by the route handlers through a shared_ptr. The two stores are held by reference, so
// whoever registers the routes must keep them alive for as long as the router can call a handler.
struct Context {
  storage::CalendarStore &calendars;
  storage::BookingStore &bookings;
  BookingConfig config;
  std::unique_ptr<auth::RateLimiter> limiter;
};

// The cause goes to the log and the caller gets a fixed sentence with status 500, so store
// messages don't reach the browser.
JsonError store_trouble(const Error &error) {
  log_line("booking links: " + error.message);
  return JsonError{500, std::string(texts::kUnavailable)};
}

// Bookings are written straight into the store, which is the calendar only
// for the user's own local account; a remote calendar's events are the
// server's, and a row written here would be undone by the next sync.
bool writable(const CalendarRef &ref) { return ref.account_id.starts_with(kLocalAccountPrefix); }

// The path has to match the "/book/:id" route registered below, or the links handed to guests lead
// nowhere.
std::string link_url(const Context &context, std::string_view id) {
  return context.config.public_origin + "/book/" + std::string(id);
}

// Two stages: the shape and limits of the settings first, then a store lookup on the calendars
// they name. It reads request.caller without a check, so it must run behind the signed_in guard.
Result<BookingSettings, JsonError> checked_settings(Context &context, const http::Request &request, const json &body) {
  // Missing settings are passed on as JSON null, which the validator refuses as not being an
  // object, so absence needs no branch of its own.
  auto settings =
      validate_booking_settings(body.contains("settings") ? body["settings"] : json(), context.config.now());
  if (!settings) return JsonError{settings.error().status, settings.error().message};
  auto owns = owns_calendars(context.calendars, request.caller->user_id, *settings);
  // owns_calendars answers on two levels: a failed result is store trouble and gives 500, while a
  // successful false means the owner named a calendar that isn't theirs and gives 400.
  if (!owns) return store_trouble(owns.error());
  if (!*owns) return JsonError{400, std::string(texts::kNotYourCalendar)};
  return *settings;
}

json range_json(const Range &range) { return {{"start", instant_text(range.start)}, {"end", instant_text(range.end)}}; }

JsonResult get_options(Context &context, const http::Request &request) {
  const auto &caller = *request.caller;
  // This comes before the two reads below, so that a local account made here can already appear in
  // the lists they return.
  if (auto made = context.calendars.ensure_local_account(caller.user_id, caller.email); !made) {
    return store_trouble(made.error());
  }
  auto accounts = context.calendars.accounts(caller.user_id);
  auto calendars = context.calendars.calendars(caller.user_id);
  if (!accounts) return store_trouble(accounts.error());
  if (!calendars) return store_trouble(calendars.error());
  auto list = json::array();
  for (const auto &c : *calendars) {
    // Calendars carry an account id but no address, so the e-mail is looked up among the accounts.
    // It stays empty when no account matches, and it stands in for the name of a calendar that has
    // none.
    std::string email;
    for (const auto &a : *accounts) {
      if (a.id == c.account_id) email = a.email;
    }
    list.push_back({{"accountId", c.account_id},
                    {"calendarId", c.id},
                    {"name", c.name.empty() ? email : c.name},
                    {"email", email},
                    {"writable", writable({c.account_id, c.id})},
                    {"meet", false}});
  }
  return JsonReply{200, {{"calendars", list}}};
}

// Serves two questions with one request shape: the open slots of a link not yet saved, or the busy
// time in a range. Settings are checked in full for both, so even a plain busy request needs a
// complete, valid settings object.
JsonResult post_options(Context &context, const http::Request &request, const json &body) {
  if (!body.is_object()) return JsonError{400, std::string(texts::kCheckDetails)};
  auto settings = checked_settings(context, request, body);
  if (!settings) return settings.error();
  // Only the JSON value true asks for a preview; the string "true" or the number 1 falls through
  // to the busy branch, which then requires start and end.
  if (body.contains("preview") && body["preview"] == true) {
    auto slots =
        open_slots(context.calendars, context.bookings, request.caller->user_id, "", *settings, context.config.now());
    if (!slots) return store_trouble(slots.error());
    auto list = json::array();
    for (const auto &slot : *slots) list.push_back(range_json(slot));
    return JsonReply{200, {{"slots", list}}};
  }
  // Missing, non-text and malformed values all come back as nothing, so the range check below has
  // one case to handle. Fractions of a second are dropped here, before the two ends are compared.
  const auto read = [&](const char *name) -> std::optional<calendar::Instant> {
    if (!body.contains(name) || !body[name].is_string()) return std::nullopt;
    auto at = parse_instant(body[name].get<std::string>());
    if (!at) return std::nullopt;
    return date::floor<std::chrono::seconds>(*at);
  };
  const auto start = read("start"), end = read("end");
  // The range must be longer than zero after rounding: 10:00:00.200 to 10:00:00.900 becomes two
  // equal instants and is refused. Exactly 62 days is accepted, one second more is not.
  if (!start || !end || *end <= *start || *end - *start > kLongestBusyRange) {
    return JsonError{400, std::string(texts::kRangeInvalid)};
  }
  auto busy = busy_ranges(context.calendars, context.bookings, request.caller->user_id, *settings, *start, *end);
  if (!busy) return store_trouble(busy.error());
  auto list = json::array();
  for (const auto &range : *busy) list.push_back(range_json(range));
  return JsonReply{200, {{"busy", list}}};
}

// Both lists are read before anything is built, so a failure in either gives a 500 rather than
// half an answer.
JsonResult get_links(Context &context, const http::Request &request) {
  const auto &user = request.caller->user_id;
  auto links = context.bookings.booking_links(user);
  if (!links) return store_trouble(links.error());
  auto bookings = context.bookings.bookings(user);
  if (!bookings) return store_trouble(bookings.error());
  auto link_list = json::array();
  for (const auto &link : *links) {
    const auto settings = json::parse(link.settings, nullptr, false);
    // The second argument of value() is used when the stored settings lack the field: an empty
    // title, 30 minutes, no windows.
    link_list.push_back({{"id", link.id},
                         {"title", settings.value("title", "")},
                         {"duration_minutes", settings.value("duration_minutes", 30)},
                         {"active", link.active},
                         {"windows", settings.value("windows", json::array())},
                         {"url", link_url(context, link.id)}});
  }
  auto booking_list = json::array();
  for (const auto &b : *bookings) {
    // start_at is stored as seconds since the epoch and sent as text: 1791961200 becomes
    // 2026-10-14T07:00:00.000Z. The status goes along because bookings aren't filtered by it here.
    booking_list.push_back({{"id", b.id},
                            {"title", b.title},
                            {"guest_name", b.guest_name},
                            {"start_at", instant_text(calendar::Instant(std::chrono::seconds(b.start_at)))},
                            {"status", b.status},
                            {"manageUrl", context.config.public_origin + "/book/manage/" + b.manage_token}});
  }
  return JsonReply{200, {{"links", link_list}, {"bookings", booking_list}}};
}

// The guest hears of a booking the owner cancelled, through the mail path;
// the booking stands cancelled whether or not the mail goes out.
void tell_guest_cancelled(Context &context, const std::string &user, const std::string &booking_id) {
  // An empty send_mail means mail isn't set up, and calling an empty std::function would throw.
  if (!context.config.send_mail) return;
  auto bookings = context.bookings.bookings(user);
  if (!bookings) return;
  // The cancel call returns only an outcome, so the booking's guest, title and start are found
  // again by id in the user's list.
  for (const auto &b : *bookings) {
    if (b.id != booking_id) continue;
    auto link = context.bookings.booking_link(b.link_id);
    // The time is written in the link's own time zone, with UTC as the fallback when the link
    // can't be read or its settings name no zone.
    std::string zone = "UTC";
    if (link && *link) zone = json::parse((*link)->settings, nullptr, false).value("timezone", "UTC");
    const auto *z = calendar::find_zone(zone);
    const calendar::Instant start{std::chrono::seconds(b.start_at)};
    auto sent = context.config.send_mail(auth::Mail{
        .recipient = b.guest_email,
        .subject = std::string(texts::kCancelledSubject),
        .text = std::string(texts::kCancelledMail) + " " + b.title + ", " +
                calendar::format_wall(calendar::to_wall(start, z ? z : calendar::find_zone("UTC"))).substr(0, 16) +
                " (" + zone + ").\n" + context.config.public_origin + "/book/" + b.link_id + "\n"});
    if (!sent) log_line("booking cancelled, the guest wasn’t told: " + sent.error().message);
  }
}

// One route for three actions. Each branch returns for itself, and an action that matches none of
// them ends at the 400 on the last line.
JsonResult post_links(Context &context, const http::Request &request, const json &body) {
  if (!body.is_object() || !body.contains("action") || !body["action"].is_string()) {
    return JsonError{400, std::string(texts::kUnknownAction)};
  }
  const auto action = body["action"].get<std::string>();
  const auto &user = request.caller->user_id;
  if (action == "create") {
    auto settings = checked_settings(context, request, body);
    if (!settings) return settings.error();
    // Owning a calendar isn't enough to take bookings in it. Preview and busy requests skip this
    // check, so an owner can look at slots for a calendar that a link can't be created on.
    if (!writable({settings->account_id, settings->calendar_id})) {
      return JsonError{400, std::string(texts::kNotWritable)};
    }
    // 24 random bytes: the id is the whole key to the public page.
    storage::BookingLinkRecord link{crypto::random_token(24), user, settings_json(*settings).dump(), true,
                                    context.config.now().time_since_epoch().count()};
    if (auto made = context.bookings.create_booking_link(link); !made) return store_trouble(made.error());
    return JsonReply{200, {{"url", link_url(context, link.id)}}};
  }
  // Create has returned by now, since its id is made here and not sent. The actions below work on
  // an existing link or booking and need one.
  if (!body.contains("id") || !body["id"].is_string()) return JsonError{400, std::string(texts::kUnknownAction)};
  const auto id = body["id"].get<std::string>();
  if (action == "active") {
    if (!body.contains("active") || !body["active"].is_boolean()) {
      return JsonError{400, std::string(texts::kUnknownAction)};
    }
    // The result has two levels again: failure is store trouble, and a successful false means no
    // link was changed, answered with 404.
    auto set = context.bookings.set_booking_link_active(user, id, body["active"].get<bool>());
    if (!set) return store_trouble(set.error());
    if (!*set) return JsonError{404, std::string(texts::kNoSuchLink)};
    return JsonReply{200, json::object()};
  }
  if (action == "cancel") {
    auto cancelled = context.bookings.cancel_booking(user, id);
    if (!cancelled) return store_trouble(cancelled.error());
    if (*cancelled == storage::CancelOutcome::Missing) return JsonError{404, std::string(texts::kNoSuchBooking)};
    if (*cancelled == storage::CancelOutcome::AlreadyCancelled) {
      return JsonError{409, std::string(texts::kNotCancellable)};
    }
    // Reached only when this call did the cancelling. A repeated request stops at the 409 above,
    // so the guest doesn't get a second mail.
    tell_guest_cancelled(context, user, id);
    return JsonReply{200, json::object()};
  }
  return JsonError{400, std::string(texts::kUnknownAction)};
}

} // namespace

void register_booking_routes(http::Router &router, storage::CalendarStore &calendars, storage::BookingStore &bookings,
                             storage::AuthStore &auth_store, BookingConfig config) {
  // Read before config is moved: the braced list below is evaluated left to right, so by the time
  // the limiter is made config has already been emptied into the Context.
  const bool limits = config.rate_limits;
  auto context =
      std::make_shared<Context>(Context{calendars, bookings, std::move(config),
                                        std::make_unique<auth::RateLimiter>(auth_store, auth::RateLimits{}, limits)});
  // Returns the refusal, or nothing when the request may go on, so a filled result means stop. The
  // JSON handlers dereference request.caller and depend on this having run first.
  const auto signed_in = [](const http::Request &request) -> std::optional<JsonError> {
    if (!request.caller) return JsonError{401, "Sign in to continue."};
    return std::nullopt;
  };
  http::route_json(router, http::Method::Get, "/api/bookings/options",
                   [context, signed_in](const http::Request &request, const json &) -> JsonResult {
                     if (auto no = signed_in(request)) return *no;
                     return get_options(*context, request);
                   });
  http::route_json(router, http::Method::Post, "/api/bookings/options",
                   [context, signed_in](const http::Request &request, const json &body) -> JsonResult {
                     if (auto no = signed_in(request)) return *no;
                     return post_options(*context, request, body);
                   });
  http::route_json(router, http::Method::Get, "/api/bookings/links",
                   [context, signed_in](const http::Request &request, const json &) -> JsonResult {
                     if (auto no = signed_in(request)) return *no;
                     return get_links(*context, request);
                   });
  http::route_json(router, http::Method::Post, "/api/bookings/links",
                   [context, signed_in](const http::Request &request, const json &body) -> JsonResult {
                     if (auto no = signed_in(request)) return *no;
                     return post_links(*context, request, body);
                   });

  // Built from the config and limiter inside the shared Context. The page handlers capture context
  // as well, though they don't use it by name, so that both live as long as the handlers do.
  const PageContext page{calendars, bookings, context->config, *context->limiter};
  router.add(http::Method::Get, "/book/:id",
             [context, page](const http::Request &request) { return show_booking_page(page, request); });
  router.add(http::Method::Post, "/book/:id",
             [context, page](const http::Request &request) { return post_booking_page(page, request); });
  router.add(http::Method::Get, "/book/manage/:token",
             [context, page](const http::Request &request) { return show_manage_page(page, request); });
  router.add(http::Method::Post, "/book/manage/:token",
             [context, page](const http::Request &request) { return post_manage_page(page, request); });
}

} // namespace plumdial::booking
