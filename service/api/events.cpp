#include "api/events.hpp"

#include <stdexcept>

#include "api/bearer.hpp"
#include "api/feed_cache.hpp"
#include "api/feed_rows.hpp"
#include "calendar/feed.hpp"
#include "common/log.hpp"

namespace plumdial::api {

namespace {

// Single events are selected by their stored wall times; a day of slack on
// each side covers every zone's offset.
std::string widened(calendar::Days day, int by) { return calendar::format_date(day + date::days{by}); }

// A handful of ranges per user is what a person moves between; a feed of a
// very busy six weeks is a few megabytes.
constexpr std::size_t kKeptFeeds = 16;
constexpr std::size_t kKeptFeedBytes = 24u << 20;
// What the memos keep once the service is quiet: what the last few builds
// used, the ranges a person moves between. The rest is built again if asked.
constexpr std::uint64_t kBuildsRemembered = 8;
constexpr std::size_t kAnswersKeptWhenQuiet = 4;
// The rows of the calendars a few users look at, and a very busy one's
// twenty years of series.
constexpr std::size_t kRowCalendars = 32;
constexpr std::size_t kRowsKept = 400'000;
constexpr std::size_t kRowCalendarsKeptWhenQuiet = 8;

http::Response feed_response(std::shared_ptr<const std::string> body) {
  http::Response response;
  response.status = 200;
  response.content_type = http::kJsonContentType;
  response.shared_body = std::move(body);
  response.headers.set("Cache-Control", "no-store");
  return response;
}

} // namespace

const date::time_zone *machine_zone() {
  try {
    return date::current_zone();
  } catch (const std::exception &) {
    return date::locate_zone("UTC");
  }
}

std::function<void()> register_events(http::Router &router, storage::CalendarStore &store,
                                      const date::time_zone *floating, AccountErrors account_errors) {
  auto kept = std::make_shared<FeedCache>(kKeptFeeds, kKeptFeedBytes);
  auto series_memo = std::make_shared<calendar::SeriesMemo>();
  auto entry_memo = std::make_shared<calendar::EntryMemo>();
  auto rows = std::make_shared<FeedRows>(kRowCalendars, kRowsKept);
  router.add(http::Method::Get, "/api/google/events",
             [&store, floating, kept, series_memo, entry_memo, rows, account_errors](const http::Request &request) {
               if (!request.caller) return http::error_response(401, texts::kSignInNeeded);
               auto date_text = request.query_value("date");
               auto day = date_text ? calendar::parse_date(*date_text) : std::nullopt;
               if (!day) return http::error_response(400, texts::kDateInvalid);

               const auto &caller = *request.caller;
               if (auto local = store.ensure_local_account(caller.user_id, caller.email); !local) {
                 log_line("couldn’t make the local calendar account: " + local.error().message);
                 return http::error_response(500, texts::kCalendarsUnavailable);
               }
               // Read before the data: an answer kept under this value holds data at
               // least this new. The user's own counter, not the store's: with several
               // people on one service, one person's change leaves the others' kept
               // answers in place.
               const auto generation = store.user_generation(caller.user_id);
               const auto range = calendar::feed_range(*day);
               // The accounts' sync troubles live outside the store: they are part of the
               // key, so a kept answer never shows an error that has cleared, or hides one.
               auto errors = account_errors ? account_errors(caller.user_id) : std::vector<std::string>{};
               // Both ends: the eight days from the date can reach past the month's grid,
               // so two dates of one month may have different ranges.
               std::string key = caller.user_id + '\n' + caller.email + '\n' + calendar::format_date(range.from) +
                                 '\n' + calendar::format_date(range.to);
               for (const auto &error : errors) key += '\n' + error;
               if (!generation) log_line("couldn’t read the calendar generation: " + generation.error().message);

               // Builds the feed from the store; nothing when the calendars can't be listed.
               const auto build = [&]() -> FeedCache::Built {
                 auto accounts = store.accounts(caller.user_id);
                 auto calendars = store.calendars(caller.user_id);
                 if (!accounts || !calendars) {
                   log_line("couldn’t list calendars: " + (!accounts ? accounts.error() : calendars.error()).message);
                   return {nullptr, false};
                 }
                 calendar::FeedInput input{.user_email = caller.email,
                                           .accounts = std::move(*accounts),
                                           .calendars = {},
                                           .errors = errors,
                                           .range = range,
                                           .floating = floating,
                                           .series_memo = series_memo.get(),
                                           .entry_memo = entry_memo.get()};
                 bool read_all = true;
                 const auto first_day = widened(input.range.from, -1);
                 const auto end_day = widened(input.range.to, 1);
                 std::vector<std::int64_t> through;
                 for (auto &c : *calendars) {
                   auto events = rows->read(store, caller.user_id, c.account_id, c.id, first_day, end_day);
                   calendar::CalendarEvents source{std::move(c), std::nullopt};
                   if (events) {
                     source.events = std::move(events->events);
                     through.push_back(events->through);
                   } else {
                     log_line("couldn’t read a calendar: " + events.error().message);
                     read_all = false;
                     through.push_back(-1);
                   }
                   input.calendars.push_back(std::move(source));
                 }
                 auto text = std::make_shared<const std::string>(calendar::build_feed_text(input));
                 for (std::size_t i = 0; i < input.calendars.size(); ++i) {
                   auto &source = input.calendars[i];
                   if (!source.events) continue;
                   rows->keep(caller.user_id, source.calendar.account_id, source.calendar.id, first_day, end_day,
                              FeedRows::Rows{std::move(*source.events), through[i]});
                 }
                 // A calendar that couldn't be read this time may well be readable the next.
                 return {std::move(text), read_all};
               };
               auto body = generation ? kept->answer(key, *generation, build) : build().body;
               if (!body) return http::error_response(500, texts::kCalendarsUnavailable);
               return feed_response(std::move(body));
             });
  return [kept, series_memo, entry_memo, rows] {
    kept->shrink_to(kAnswersKeptWhenQuiet);
    rows->shrink_to(kRowCalendarsKeptWhenQuiet);
    series_memo->forget_unused(kBuildsRemembered);
    entry_memo->forget_unused(kBuildsRemembered);
  };
}

} // namespace plumdial::api
