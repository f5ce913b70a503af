/*
 * Reads a JSON body into a ChangeRequest or refuses it with status 400 and a message. Reading runs
 * in two stages: small lambdas fetch each member and record a wrong type or an unlisted value in
 * one shared flag, then limits are checked one by one with their own messages. A reply and a
 * delete return early, with only the members they need. The zone and the all-day flag are settled
 * before the recurrence lines, which are read with both. parse_instant and parse_etag give nullopt
 * for malformed text.
 */
#include "calendar/change_request.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "calendar/feed.hpp"
#include "calendar/recurrence_lines.hpp"
#include "common/text.hpp"

namespace plumdial::calendar {

using text::digits;
using text::lower;
using text::utf8_length;

namespace {

// The two public web hosts files may be linked from.
constexpr std::string_view kAttachmentHosts[] = {"drive.google.com", "docs.google.com"};

bool attachment_link(std::string_view url) {
  // A file this service keeps (attachments/routes.hpp): its own address, so
  // it stays valid whichever port the service listens on.
  constexpr std::string_view kOwnFiles = "/api/attachments/";
  if (url.starts_with(kOwnFiles)) {
    auto id = url.substr(kOwnFiles.size());
    // The whole rest must be the id, so a further path segment or a query makes the link invalid.
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  }
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size() || lower(std::string(url.substr(0, kScheme.size()))) != kScheme) return false;
  auto rest = url.substr(kScheme.size());
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  const auto host = lower(std::string(authority));
  // The match is exact, so a subdomain or a port such as docs.google.com:443 is refused.
  return std::ranges::find(kAttachmentHosts, host) != std::end(kAttachmentHosts);
}

// Fills out as it goes and may leave it half filled on an error; the caller passes a local list
// and drops it then.
Result<void> check_attachments(const nlohmann::json &list, std::vector<Attachment> &out) {
  if (!list.is_array()) return Error{std::string(texts::kAttachmentInvalid)};
  if (list.size() > 25) return Error{std::string(texts::kTooManyAttachments)};
  std::set<std::string> seen;
  for (const auto &item : list) {
    // Malformed entries are skipped in this pass and refused in the next, so a duplicate is
    // reported ahead of a malformed entry.
    if (!item.is_object() || !item.contains("fileUrl") || !item["fileUrl"].is_string()) continue;
    if (!seen.insert(item["fileUrl"].get<std::string>()).second) return Error{std::string(texts::kDuplicateAttachment)};
  }
  for (const auto &item : list) {
    if (!item.is_object()) return Error{std::string(texts::kAttachmentInvalid)};
    auto url = item.find("fileUrl");
    auto title = item.find("title");
    auto mime = item.find("mimeType");
    // The link and the MIME type are limited by bytes, the title by utf8_length.
    if (url == item.end() || !url->is_string() || url->get<std::string>().size() > 2048) {
      return Error{std::string(texts::kAttachmentInvalid)};
    }
    if (title == item.end() || !title->is_string() || utf8_length(title->get<std::string>()) > 300 ||
        title->get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos) {
      return Error{std::string(texts::kAttachmentInvalid)};
    }
    if (mime != item.end() && !mime->is_null() && (!mime->is_string() || mime->get<std::string>().size() > 200)) {
      return Error{std::string(texts::kAttachmentInvalid)};
    }
    out.push_back({url->get<std::string>(), title->get<std::string>(),
                   mime != item.end() && mime->is_string() ? mime->get<std::string>() : std::string()});
  }
  // Links are checked only after every entry has the right shape, so a malformed last entry is
  // reported before a bad link in the first.
  for (const auto &a : out) {
    if (!attachment_link(a.file_url)) return Error{std::string(texts::kAttachmentHost)};
  }
  return {};
}

// A rough test, not a full address grammar: exactly one @ with text on both sides, and no blanks,
// brackets or separators. "a@b" passes, "a@" doesn't.
bool plausible_email(const std::string &text) {
  auto at = text.find('@');
  return text.size() <= 320 && at != std::string::npos && at > 0 && at + 1 < text.size() &&
         text.find('@', at + 1) == std::string::npos && text.find_first_of(" \t\r\n<>,;") == std::string::npos;
}

} // namespace

Checked<ChangeRequest> read_change_request(const nlohmann::json &body) {
  const Refusal unreadable = refusal(400, texts::kChangeUnreadable);
  auto refuse = [](std::string_view message) -> Checked<ChangeRequest> { return refusal(400, message); };
  if (!body.is_object()) return unreadable;
  ChangeRequest r;
  // Set this early because replies and deletes return before the zone is read, and the pointer
  // should not be null for them either.
  r.zone = date::locate_zone("UTC");
  // The readers below answer nullopt for a wrong type just as for an absent or null member. Only
  // this flag tells them apart, so it must be tested before a missing value is trusted.
  bool ok = true;
  // A member of the wrong type makes the whole request unreadable: the client
  // never sends one, so it can only be a broken caller.
  auto text = [&](const char *name) -> std::optional<std::string> {
    auto found = body.find(name);
    if (found == body.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
      ok = false;
      return std::nullopt;
    }
    return found->get<std::string>();
  };
  auto flag = [&](const char *name) -> std::optional<bool> {
    auto found = body.find(name);
    if (found == body.end() || found->is_null()) return std::nullopt;
    if (!found->is_boolean()) {
      ok = false;
      return std::nullopt;
    }
    return found->get<bool>();
  };
  // An empty array gives an empty list, not nullopt, so "no rules" stays distinct from "rules not
  // mentioned".
  auto texts_of = [&](const char *name) -> std::optional<std::vector<std::string>> {
    auto found = body.find(name);
    if (found == body.end() || found->is_null()) return std::nullopt;
    std::vector<std::string> out;
    if (!found->is_array()) {
      ok = false;
      return out;
    }
    for (const auto &item : *found) {
      if (!item.is_string()) {
        ok = false;
        return out;
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  };
  auto one_of = [&](const std::optional<std::string> &value, std::initializer_list<std::string_view> allowed) {
    // An absent value passes, but an empty string is refused unless it is listed.
    if (value && std::ranges::find(allowed, std::string_view(*value)) == allowed.end()) ok = false;
  };

  r.action = text("action").value_or("");
  r.account_id = text("accountId").value_or("");
  r.calendar_id = text("calendarId").value_or("");
  r.event_id = text("eventId").value_or("");
  one_of(r.action, {"create", "update", "delete", "respond"});
  if (!ok || r.action.empty() || r.account_id.empty() || r.calendar_id.empty()) return unreadable;
  if (r.action != "create" && r.event_id.empty()) return unreadable;
  if (auto etag = text("etag")) {
    r.etag = parse_etag(*etag);
    // Refused rather than ignored, since a request without an etag skips the planner's version
    // check.
    if (!r.etag) return unreadable;
  }
  if (r.action == "respond") {
    auto status = text("responseStatus");
    if (!ok || !status || (*status != "accepted" && *status != "tentative" && *status != "declined")) {
      return refuse(texts::kResponseInvalid);
    }
    r.response_status = *status;
    return r;
  }
  // Without a scope a change touches one occurrence, the narrowest choice.
  r.scope = text("recurrenceScope").value_or("instance");
  one_of(r.scope, {"instance", "following", "series"});
  r.request_id = text("requestId").value_or("");
  // Only marks the request; the tests of ok below turn it into a refusal, for a delete as well.
  if (r.request_id.size() > 256) ok = false;
  if (r.action == "delete") {
    if (!ok) return unreadable;
    return r;
  }

  r.title = text("title");
  r.location = text("location");
  r.description = text("description");
  const auto start = text("start");
  const auto end = text("end");
  const bool all_day = flag("allDay").value_or(false);
  r.attendees = texts_of("attendees");
  r.recurrence_rules = texts_of("recurrenceRules");
  const auto time_zone = text("timeZone");
  r.meet = text("meet").value_or("keep");
  one_of(r.meet, {"keep", "create", "remove"});
  r.guests_can_modify = flag("guestsCanModify");
  r.guests_can_invite_others = flag("guestsCanInviteOthers");
  r.guests_can_see_other_guests = flag("guestsCanSeeOtherGuests");
  r.visibility = text("visibility");
  one_of(r.visibility, {"default", "private", "public"});
  r.transparency = text("transparency");
  one_of(r.transparency, {"opaque", "transparent"});
  r.color_id = text("colorId");
  // An empty colour id is let through; any other must be one event_color knows.
  if (r.color_id && !r.color_id->empty() && !event_color(*r.color_id)) ok = false;
  text("recurrence"); // passed through by the client; nothing to keep here
  if (!ok) return unreadable;

  if (auto minutes = body.find("reminderMinutes"); minutes != body.end()) {
    if (minutes->is_null()) {
      // Null is stored as an explicit empty value, while an absent member leaves the field alone.
      // The range is compared as a 64-bit number before narrowing to int, so a huge value can't
      // wrap into it.
      r.reminder_minutes = std::optional<int>();
    } else if (minutes->is_number_integer() && minutes->get<std::int64_t>() >= 0 &&
               minutes->get<std::int64_t>() <= 40320) {
      r.reminder_minutes = std::optional<int>(minutes->get<int>());
    } else {
      return refuse(texts::kReminderInvalid);
    }
  }
  if (r.title) {
    // Trimmed before it is measured, so outer blanks don't count towards the limit. For "  Tea "
    // the first index is 2 and the last 4, giving length 3; a title of blanks only becomes empty.
    auto first = r.title->find_first_not_of(" \t\r\n");
    *r.title =
        first == std::string::npos ? "" : r.title->substr(first, r.title->find_last_not_of(" \t\r\n") - first + 1);
    if (utf8_length(*r.title) > 120) return refuse(texts::kTitleTooLong);
  }
  if (r.location && utf8_length(*r.location) > 1024) return refuse(texts::kLocationTooLong);
  if (r.description && utf8_length(*r.description) > 8192) return refuse(texts::kDescriptionTooLong);
  if (r.attendees) {
    if (r.attendees->size() > 200 || !std::ranges::all_of(*r.attendees, plausible_email)) {
      return refuse(texts::kGuestInvalid);
    }
  }
  r.zone = date::locate_zone("UTC");
  if (time_zone) {
    r.zone = find_zone(*time_zone);
    if (!r.zone) return refuse(texts::kZoneInvalid);
    // Lets the planner tell a zone the client chose from the UTC filled in by default.
    r.zone_given = true;
  }
  // Start and end come together or not at all, and a new event can't do without them.
  if (start.has_value() != end.has_value() || (r.action == "create" && !start)) return refuse(texts::kTimesInvalid);
  if (start) {
    RequestTimes times{.all_day = all_day};
    if (all_day) {
      auto first = parse_date(*start), last = parse_date(*end);
      if (!first || !last) return refuse(texts::kTimesInvalid);
      // The end day is exclusive: a one-day event on 2 March ends on 3 March, and equal days are
      // refused.
      if (*last <= *first) return refuse(texts::kEndBeforeStart);
      times.first_day = *first;
      times.end_day = *last;
    } else {
      auto first = parse_instant(*start), last = parse_instant(*end);
      if (!first || !last) return refuse(texts::kTimesInvalid);
      if (*last <= *first) return refuse(texts::kEndBeforeStart);
      times.start = *first;
      times.end = *last;
    }
    r.times = times;
  }
  if (r.recurrence_rules) {
    // Checked here for their form; read into the event's own frame later.
    // The lines name the series as the editor was shown it, so a change of
    // kind sends dates for a timed event or times for an all-day one.
    auto read = read_recurrence_lines(*r.recurrence_rules, all_day, r.zone);
    // Refused only when both kinds fail to read, and then with the message of the kind the request
    // itself has.
    if (auto *refused = std::get_if<Refusal>(&read)) {
      auto other = read_recurrence_lines(*r.recurrence_rules, !all_day, r.zone);
      if (std::holds_alternative<Refusal>(other)) return *refused;
    }
  }
  // Null counts as absent, while an empty array is kept as an empty list.
  if (auto attachments = body.find("attachments"); attachments != body.end() && !attachments->is_null()) {
    std::vector<Attachment> list;
    if (auto checked = check_attachments(*attachments, list); !checked) return refuse(checked.error().message);
    r.attachments = std::move(list);
  }
  return r;
}

std::optional<Instant> parse_instant(std::string_view text) {
  // The shortest valid text is nineteen characters of date and time plus a Z.
  if (text.size() < 20) return std::nullopt;
  auto wall = parse_wall(text.substr(0, 19));
  if (!wall) return std::nullopt;
  auto rest = text.substr(19);
  if (rest.starts_with('.')) {
    std::size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    // Fractions of a second are dropped, but a dot needs at least one digit after it.
    if (n == 1) return std::nullopt;
    rest.remove_prefix(n);
  }
  if (rest == "Z") return Instant{wall->time_since_epoch()};
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':' || !digits(rest.substr(1, 2)) ||
      !digits(rest.substr(4, 2))) {
    return std::nullopt;
  }
  const auto offset = std::chrono::hours{std::stoi(std::string(rest.substr(1, 2)))} +
                      std::chrono::minutes{std::stoi(std::string(rest.substr(4, 2)))};
  // The offset is taken off to reach UTC: 14:00+02:00 becomes 12:00Z, and 14:00-02:00 becomes
  // 16:00Z.
  return Instant{wall->time_since_epoch()} - (rest[0] == '+' ? offset : -offset);
}

// Accepts W/"7", "7" and a bare 7 alike.
std::optional<std::int64_t> parse_etag(std::string_view text) {
  if (text.starts_with("W/")) text.remove_prefix(2);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text, so 7x fails; so do negative values and ones too large
  // for 64 bits.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::string etag_text(std::int64_t version) { return "\"" + std::to_string(version) + "\""; }

} // namespace plumdial::calendar
