/*
 * Serves the guest's side of a booking link as plain HTML forms. A GET loads the link, computes
 * its open slots and narrows them to a typed wish. Booking takes two POSTs to the same address:
 * the first checks the entries and mails a code, the second matches the code, checks the entries
 * again and writes the booking. Between the two, the entries travel in a signed token inside the
 * page, so both steps need the same form_secret, while the limiter counts tries and uses of each
 * code. A booked guest is redirected to a manage page, found by the booking's own token, which
 * shows and cancels it.
 */
#include "booking/page.hpp"

#include <map>

#include "auth/forms.hpp"
#include "auth/pages.hpp"
#include "booking/busy.hpp"
#include "booking/day_request.hpp"
#include "booking/texts.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "common/text.hpp"

namespace plumdial::booking {

namespace {

using auth::pages::escape_html;
using nlohmann::json;

// The stored link with its settings already parsed and validated; the page code reads settings
// from here, not from the raw JSON in the record.
struct OpenLink {
  storage::BookingLinkRecord record;
  BookingSettings settings;
};

// Stored settings were checked when the link was made; read again as of
// that moment, they come back as they were checked.
std::optional<OpenLink> load_link(const PageContext &context, std::string_view id) {
  // An empty or overlong id is turned away before the store is asked.
  if (id.empty() || id.size() > 64) return std::nullopt;
  auto found = context.bookings.booking_link(id);
  // A store failure is logged but looks to the caller like an unknown link, so the guest gets the
  // 404 page.
  if (!found) {
    log_line("booking page: " + found.error().message);
    return std::nullopt;
  }
  if (!*found) return std::nullopt;
  // With exceptions turned off, broken JSON gives a discarded value for the validation to judge
  // instead of throwing out of the request.
  auto settings = validate_booking_settings(json::parse((*found)->settings, nullptr, false),
                                            calendar::Instant(std::chrono::seconds((*found)->created_at)));
  if (!settings) return std::nullopt;
  return OpenLink{**found, *settings};
}

// Gives text like "Saturday, October 3": the day number is added by hand because the date format
// would pad it to 03. The year is left out, and booking_page compares these headings to tell one
// day from the next.
std::string day_heading(calendar::Instant at, const date::time_zone *zone) {
  const auto wall = calendar::to_wall(at, zone);
  const auto day = date::floor<date::days>(wall);
  const auto ymd = date::year_month_day(day);
  return date::format("%A, %B ", day) + std::to_string(static_cast<unsigned>(ymd.day()));
}

std::string clock_time(calendar::Instant at, const date::time_zone *zone) {
  const auto wall = calendar::to_wall(at, zone);
  const auto time = date::make_time(wall - date::floor<date::days>(wall));
  const auto hour = time.hours().count();
  const auto minute = time.minutes().count();
  // Hours 0 and 12 both show as 12, so 00:05 is 12:05 AM, 12:00 is 12:00 PM and 13:05 is 1:05 PM.
  const int twelve = hour % 12 == 0 ? 12 : static_cast<int>(hour % 12);
  return std::to_string(twelve) + ":" + (minute < 10 ? "0" : "") + std::to_string(minute) + (hour < 12 ? " AM" : " PM");
}

// Wraps a body in the shared page frame and sets its headers. Only the title is escaped here: the
// body goes in as it is, so callers must escape the guest's and the owner's text before they pass
// it.
http::Response html(int status, std::string_view title, const std::string &body) {
  // Drawn anew for each response. The style tag, the script tag and the policy header must carry
  // the same value, or the browser ignores the page's own style and script.
  const auto nonce = crypto::random_token(16);
  http::Response response;
  response.status = status;
  response.content_type = "text/html; charset=utf-8";
  response.body = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
                  escape_html(title) + "</title><style nonce=\"" + nonce +
                  "\">body{font:16px/1.5 system-ui,sans-serif;margin:0;background:#f7f5f2;color:#1d1b19}"
                  "main{max-width:40rem;margin:2rem auto;padding:1.5rem;background:#fff;border-radius:12px}"
                  "fieldset{border:1px solid #ddd;border-radius:8px;margin:0 0 1rem}"
                  ".times{display:flex;flex-wrap:wrap;gap:.5rem}.times label{border:1px solid #bbb;"
                  "border-radius:6px;padding:.25rem .6rem}input:focus-visible,button:focus-visible,select:focus-visible"
                  "{outline:3px solid #6b4fbb;outline-offset:2px}label.field{display:block;margin-top:.75rem}"
                  "input[type=text],input[type=email],textarea,select{width:100%;padding:.4rem;font:inherit}"
                  "button{margin-top:1rem;padding:.5rem 1.2rem;font:inherit}.error{color:#a00;font-weight:600}"
                  "[hidden]{display:none}</style></head><body><main>" +
                  body + "</main>" + "<script nonce=\"" + nonce + "\">" +
                  // With a script the guest sees one day at a time, chosen
                  // from a list; without one every day shows, one after the
                  // other, and the form works the same.
                  "(function(){var d=document.querySelectorAll('fieldset[data-day]');if(d.length<2)return;"
                  "var s=document.createElement('select');s.id='day-pick';var l=document.createElement('label');"
                  "l.htmlFor='day-pick';l.className='field';l.textContent='Day';d.forEach(function(f,i){"
                  "var o=document.createElement('option');o.value=i;o.textContent=f.dataset.day;s.appendChild(o);"
                  "if(i>0)f.hidden=true;});s.addEventListener('change',function(){d.forEach(function(f,i){"
                  "f.hidden=String(i)!==s.value;});});d[0].parentNode.insertBefore(l,d[0]);"
                  "d[0].parentNode.insertBefore(s,d[0]);})();</script></body></html>";
  // Everything is forbidden by default, then the nonced style and script and forms to this origin
  // are let in. An image, a font or a script request added to the page would need its own entry
  // here.
  response.headers.set("Content-Security-Policy", "default-src 'none'; style-src 'nonce-" + nonce +
                                                      "'; script-src 'nonce-" + nonce +
                                                      "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  // Written as it stands: compressing a page of many times with brotli, as
  // the transport would for a browser, costs ~190 ms, far more than sending
  // a few hundred kilobytes over loopback or a local network.
  response.shared_body = std::make_shared<const std::string>(std::move(response.body));
  // A moved-from string has no promised content, so it is emptied explicitly to leave shared_body
  // as the only body.
  response.body.clear();
  // Says the same as frame-ancestors above, for browsers that don't read that directive.
  response.headers.set("X-Frame-Options", "DENY");
  response.headers.set("X-Content-Type-Options", "nosniff");
  // The page's address is the link; it stays on this origin. Not
  // "no-referrer": browsers then send `Origin: null` with the page's own
  // form, which the origin check refuses.
  response.headers.set("Referrer-Policy", "same-origin");
  // The pages carry the guest's entries and times that go stale as others book, so no copy may be
  // kept and shown later.
  response.headers.set("Cache-Control", "no-store");
  return response;
}

// What the guest typed, handed back to the forms so that an error doesn't make them type it again.
// Some callers fill it by position, in the order slot, name, email, answer, so reordering these
// strings would mix up the values without a compile error.
struct Entered {
  std::string slot = {}, name = {}, email = {}, answer = {};
  std::string wish = {}; // the typed wish the times are narrowed to, when any
};

std::string query_value(std::string_view text) {
  std::string out;
  // Bytes are taken as unsigned so that the shift and mask give indexes from 0 to 15. A space is
  // 0x20 and becomes %20, so "This week" turns into This%20week.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// The wish form: a plain GET, so that without a script the service reads the
// wish and answers the narrowed times.
std::string wish_form(const std::string &path, const std::string &wish) {
  // The limit of 140 is repeated by show_booking_page, since a browser's maxlength doesn't bind
  // other clients.
  std::string out = "<form method=\"get\" action=\"" + escape_html(path) +
                    "\" role=\"search\"><label class=\"field\" for=\"wish\">" + escape_html(texts::kWishLabel) +
                    "</label><input type=\"text\" id=\"wish\" name=\"wish\" maxlength=\"140\" placeholder=\"" +
                    escape_html(texts::kWishPlaceholder) + "\" value=\"" + escape_html(wish) +
                    "\"><button type=\"submit\">" + escape_html(texts::kFindTime) +
                    "</button></form><nav aria-label=\"" + escape_html(texts::kSuggestions) + "\"><p>";
  // The suggestions are ordinary wishes sent through the same query field, so each must stay a
  // phrase that parse_day_request understands; it ignores case.
  for (const char *suggestion : {"Tomorrow", "This week", "Next week"}) {
    out += "<a href=\"" + escape_html(path) + "?wish=" + query_value(suggestion) + "\">" + suggestion + "</a> ";
  }
  if (!wish.empty()) out += "<a href=\"" + escape_html(path) + "\">" + escape_html(texts::kClearWish) + "</a>";
  return out + "</p></nav>";
}

// Draws the form with the slots as they are at this moment, also when it answers an error: callers
// pass the status, the message and the entries to keep. If the slots can't be read the status
// becomes 500 whatever was passed; if there are none, the given status stays but the form is left
// out.
http::Response booking_page(const PageContext &context, const OpenLink &link, int status, std::string_view error,
                            const Entered &entered = {}) {
  const auto &settings = link.settings;
  const auto *zone = calendar::find_zone(settings.timezone);
  std::string body = "<h1>" + escape_html(settings.title) + "</h1><p>" + std::to_string(settings.duration_minutes) +
                     " minutes · " + escape_html(settings.timezone) + "</p>";
  if (!settings.description.empty()) body += "<p>" + escape_html(settings.description) + "</p>";
  body += "<h2>" + escape_html(texts::kPageHeading) + "</h2><p>" + escape_html(texts::kPageLead) + "</p>";
  if (!error.empty()) body += "<p class=\"error\" role=\"alert\">" + escape_html(error) + "</p>";

  auto slots = open_slots(context.calendars, context.bookings, link.record.user_id, link.record.id, settings,
                          context.config.now());
  if (!slots) {
    log_line("booking page: " + slots.error().message);
    return html(500, settings.title, body + "<p role=\"alert\">" + escape_html(texts::kBookingFailed) + "</p>");
  }
  // Tested before the wish is read, so that a link with nothing to offer is told apart from a wish
  // that merely fits none of its slots.
  if (slots->empty()) {
    return html(status, settings.title, body + "<p role=\"status\">" + escape_html(texts::kNoSlots) + "</p>");
  }
  const std::string path = "/book/" + link.record.id;
  body += wish_form(path, entered.wish);
  std::string_view line = texts::kFirstDay;
  if (!entered.wish.empty()) {
    auto read = parse_day_request(entered.wish, *slots, zone, context.config.now());
    // Chosen before the slots are moved out on the next line, because it looks at whether they are
    // empty.
    line = !read.understood ? texts::kWishRejected : read.slots.empty() ? texts::kWishNoRoom : texts::kWishFound;
    // A wish that wasn't understood leaves the full list standing; one that was understood but
    // fits nothing leaves no times at all.
    if (read.understood) *slots = std::move(read.slots);
  }
  body += "<p role=\"status\" aria-live=\"polite\">" + escape_html(line) + "</p>";

  body += "<form method=\"post\" action=\"/book/" + escape_html(link.record.id) + "\">";
  std::string day;
  bool open = false;
  for (const auto &slot : *slots) {
    const auto heading = day_heading(slot.start, zone);
    // A new group opens whenever the heading changes. This relies on slots in time order; out of
    // order, one day would show up as several groups.
    if (heading != day) {
      if (open) body += "</div></fieldset>";
      body += "<fieldset data-day=\"" + escape_html(heading) + "\"><legend>" + escape_html(heading) +
              "</legend><div class=\"times\">";
      day = heading;
      open = true;
    }
    // The value is the slot's start as text, which check_entered parses again. A radio button is
    // checked again only when the text sent earlier is identical, not merely the same moment
    // written differently.
    const auto value = instant_text(slot.start);
    const auto id = "slot-" + std::to_string(slot.start.time_since_epoch().count());
    body += "<label for=\"" + id + "\"><input type=\"radio\" name=\"slot\" required id=\"" + id + "\" value=\"" +
            value + "\"" + (entered.slot == value ? " checked" : "") + "> " + clock_time(slot.start, zone) + "</label>";
  }
  // The loop closes a group only when the next one starts, so the last one is closed here; with no
  // slots none was opened.
  if (open) body += "</div></fieldset>";
  // The required and maxlength attributes only help the guest while typing; check_entered applies
  // the rules that count.
  body += "<label class=\"field\" for=\"name\">Your name</label><input type=\"text\" id=\"name\" name=\"name\" "
          "required maxlength=\"100\" autocomplete=\"name\" value=\"" +
          escape_html(entered.name) +
          "\"><label class=\"field\" for=\"email\">Your email</label><input type=\"email\" id=\"email\" "
          "name=\"email\" required maxlength=\"254\" autocomplete=\"email\" value=\"" +
          escape_html(entered.email) + "\">";
  // The answer field exists only when the link asks a question, so without one the form posts no
  // answer and it is read as empty.
  if (!settings.question.empty()) {
    body += "<label class=\"field\" for=\"answer\">" + escape_html(settings.question) +
            "</label><textarea id=\"answer\" name=\"answer\" rows=\"3\" maxlength=\"1000\">" +
            escape_html(entered.answer) + "</textarea>";
  }
  body += "<button type=\"submit\">Book this time</button></form>";
  return html(status, settings.title, body);
}

bool plausible_email(std::string_view email) {
  const auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= email.size() || email.find('@', at + 1) != email.npos) {
    return false;
  }
  // The search starts at the @, so a dot in the part before it doesn't count.
  if (email.find('.', at) == std::string_view::npos) return false;
  return std::ranges::none_of(email, [](unsigned char c) { return c <= ' ' || c == '<' || c == '>' || c == 0x7f; });
}

// Characters go to isspace as unsigned, because a negative char, as in UTF-8 text, would be
// undefined behaviour there.
std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// Steps through the text one UTF-8 sequence at a time; a length of 0 marks a broken one and also
// has to end the loop, which would otherwise stand still. Empty text is valid.
bool valid_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto n = text::valid_utf8_sequence(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

} // namespace

http::Response show_booking_page(const PageContext &context, const http::Request &request) {
  auto link = load_link(context, request.path_params.at("id"));
  if (!link) return html(404, texts::kPageMissing, "<h1>" + escape_html(texts::kPageMissing) + "</h1>");
  // A paused link answers 410 with its own title, while an unknown one gets 404 above.
  if (!link->record.active) return html(410, link->settings.title, "<h1>" + escape_html(texts::kPagePaused) + "</h1>");
  Entered entered;
  if (auto wish = request.query_value("wish")) {
    // A form sent by GET writes spaces as '+'; a plus means nothing in a wish.
    entered.wish = std::string(wish->substr(0, 4 * 140));
    std::ranges::replace(entered.wish, '+', ' ');
    entered.wish = trim(entered.wish);
  }
  // The length is counted in characters, up to four bytes each, which is why the cut above allows
  // 560 bytes. A wish that is too long or not valid UTF-8 is dropped, and the guest sees the full
  // list rather than an error.
  if (text::utf8_length(entered.wish) > 140 || !valid_text(entered.wish)) entered.wish.clear();
  return booking_page(context, *link, 200, "", entered);
}

namespace {

// Goes into both the token and the code's digest, so that a token signed with the same secret for
// another form isn't accepted as a booking.
constexpr std::string_view kCodePurpose = "booking-code";
// Fifteen minutes, 900 seconds, shared by the token's expiry and the two per-code rules below.
// Change them together: a token that outlived its counters could have its code tried or used
// again.
constexpr std::int64_t kCodeLifetimeSeconds = 15 * 60;
// A code is six digits: five tries per code leave a guesser one chance in
// 200,000, and a new code needs a new mail, which is limited per recipient.
constexpr auth::RateRule kCodeTries{"booking:code-tries", 5, kCodeLifetimeSeconds};
// A limit of one turns the limiter into a used mark: the first admission for a code passes and a
// second is refused.
constexpr auth::RateRule kCodeSpent{"booking:code-spent", 1, kCodeLifetimeSeconds};
// Up to five codes an hour for one address, counted across links because the key is the address
// alone.
constexpr auth::RateRule kCodeMails{"booking:code-mail", 5, 3600};

http::Response too_many() {
  return html(429, texts::kTooManyTries, "<h1 role=\"alert\">" + escape_html(texts::kTooManyTries) + "</h1>");
}

// The guest's entries, checked; the time must still be offered.
std::optional<http::Response> check_entered(const PageContext &context, const OpenLink &link, const Entered &entered) {
  // A returned response is the refusal to send; an empty result means the entries may go on. It
  // runs before a code is mailed and again once the code matched. Name and answer are measured in
  // characters, the email address in bytes.
  if (entered.name.empty() || text::utf8_length(entered.name) > kLongestGuestName || !valid_text(entered.name)) {
    return booking_page(context, link, 400, texts::kGuestName, entered);
  }
  if (entered.email.size() > kLongestGuestEmail || !plausible_email(entered.email)) {
    return booking_page(context, link, 400, texts::kGuestEmail, entered);
  }
  if (text::utf8_length(entered.answer) > kLongestAnswer || !valid_text(entered.answer)) {
    return booking_page(context, link, 400, texts::kGuestAnswer, entered);
  }
  // The functions that follow dereference the parsed slot without a check, so an unreadable one
  // has to be stopped here.
  const auto chosen = parse_instant(entered.slot);
  if (!chosen) return booking_page(context, link, 400, texts::kSlotNotOffered, entered);
  const auto start = date::floor<std::chrono::seconds>(*chosen);
  auto slots = open_slots(context.calendars, context.bookings, link.record.user_id, link.record.id, link.settings,
                          context.config.now());
  if (!slots) return booking_page(context, link, 500, texts::kBookingFailed, entered);
  // The start must equal an open slot's start exactly; a moment inside a slot doesn't count.
  if (std::ranges::any_of(*slots, [&](const Range &slot) { return slot.start == start; })) return std::nullopt;
  // A time the windows offer but someone has just taken is a lost race,
  // told as such; any other time was never on the page.
  const auto steps = compute_slots(rules_of(link.settings), {}, {}, context.config.now());
  const bool was_offered = std::ranges::any_of(steps, [&](const Range &slot) { return slot.start == start; });
  // The slot is cleared so that the redrawn form has no time chosen, while name, email and answer
  // stay filled in.
  return booking_page(context, link, 409, was_offered ? texts::kSlotTaken : texts::kSlotNotOffered,
                      Entered{.slot = {}, .name = entered.name, .email = entered.email, .answer = entered.answer});
}

// The page carries this digest, not the code. There are only a million codes, so a plain hash
// could be undone by trying them; the secret key prevents that. The nonce ties the digest to one
// mailing, so the same code drawn twice gives different digests.
std::string code_digest(const PageContext &context, std::string_view nonce, std::string_view code) {
  return crypto::base64url(crypto::hmac_sha256(
      context.config.form_secret, std::string(kCodePurpose) + ":" + std::string(nonce) + ":" + std::string(code)));
}

// Asks for the mailed code and carries the token in a hidden field. After a wrong code it is drawn
// again with the same token, so further tries count against the same nonce.
http::Response code_page(const OpenLink &link, int status, std::string_view error, const std::string &token,
                         const Entered &entered) {
  const auto *zone = calendar::find_zone(link.settings.timezone);
  // The slot must parse, or this dereference is undefined: send_code gets it from check_entered,
  // and confirm_code tests it before coming here.
  const auto start = date::floor<std::chrono::seconds>(*parse_instant(entered.slot));
  std::string body = "<h1>" + escape_html(link.settings.title) + "</h1>";
  if (!error.empty()) body += "<p class=\"error\" role=\"alert\">" + escape_html(error) + "</p>";
  body += "<p role=\"status\">" + escape_html(texts::kCodeSent) + " " + escape_html(entered.email) + " · " +
          escape_html(day_heading(start, zone)) + " · " + clock_time(start, zone) + "</p>" +
          "<form method=\"post\" action=\"/book/" + escape_html(link.record.id) +
          "\"><input type=\"hidden\" name=\"token\" value=\"" + escape_html(token) +
          "\"><label class=\"field\" for=\"code\">" + escape_html(texts::kCodeLabel) +
          "</label><input type=\"text\" id=\"code\" name=\"code\" required inputmode=\"numeric\" "
          "autocomplete=\"one-time-code\" maxlength=\"6\" pattern=\"[0-9]{6}\"><button type=\"submit\">" +
          escape_html(texts::kConfirmBooking) + "</button></form>";
  return html(status, link.settings.title, body);
}

// Sends the guest a code for the time they chose; the page that asks for it
// carries everything else, signed, so nothing waits in the store meanwhile.
http::Response send_code(const PageContext &context, const OpenLink &link, const Entered &entered,
                         std::int64_t seconds) {
  // The address is lowercased for the key only, so that writing it in different cases doesn't open
  // new allowances; the mail goes to it as typed.
  auto mails = context.limiter.admit(kCodeMails, text::lower(entered.email), seconds);
  if (mails && !*mails) return too_many();
  const auto bytes = crypto::random_bytes(4);
  std::uint32_t n = 0;
  // Packs the four random bytes into one 32-bit number, the first byte highest.
  for (unsigned char c : bytes) n = n << 8 | c;
  auto code = std::to_string(n % 1'000'000);
  // Pads to six digits, since confirm_code refuses any other length: 4217 becomes 004217. The
  // number is below a million, so the subtraction can't go below zero.
  code.insert(0, 6 - code.size(), '0');
  const auto nonce = crypto::random_token(16);
  // The token holds all that the second step needs, including the slot, so the guest can't alter
  // an entry between the steps. It expires 900 seconds from now.
  const auto token = auth::forms::sign_token({{"purpose", kCodePurpose},
                                              {"link", link.record.id},
                                              {"pending", nonce},
                                              {"digest", code_digest(context, nonce, code)},
                                              {"slot", entered.slot},
                                              {"name", entered.name},
                                              {"email", entered.email},
                                              {"answer", entered.answer}},
                                             context.config.form_secret, seconds + kCodeLifetimeSeconds);
  if (!context.config.send_mail) return booking_page(context, link, 500, texts::kBookingFailed, entered);
  auto sent =
      context.config.send_mail(auth::Mail{.recipient = entered.email,
                                          .subject = std::string(texts::kCodeSubject),
                                          .text = std::string(texts::kCodeMailLead) + " " + link.settings.title + ": " +
                                                  code + "\n" + std::string(texts::kCodeMailNote) + "\n"});
  // If the mail fails the guest goes back to the booking form with their entries, because the code
  // page would ask for a code they never got.
  if (!sent) {
    log_line("booking code: " + sent.error().message);
    return booking_page(context, link, 500, texts::kBookingFailed, entered);
  }
  return code_page(link, 200, "", token, entered);
}

// Builds the calendar event and the booking record, then hands both to the store in one call. The
// entries must have passed check_entered, since the slot is dereferenced unchecked.
http::Response book_entered(const PageContext &context, const OpenLink &link, const Entered &entered,
                            std::int64_t seconds) {
  const auto start = date::floor<std::chrono::seconds>(*parse_instant(entered.slot));
  const auto &settings = link.settings;
  const auto &user = link.record.user_id;
  // Asks again whether the time is still open, with slots computed when it is called rather than
  // now. It is passed to book along with the records and holds references to this function's
  // locals, so it must not be kept beyond the call.
  const auto offered = [&]() -> Result<bool> {
    auto slots = open_slots(context.calendars, context.bookings, user, link.record.id, settings, context.config.now());
    if (!slots) return slots.error();
    return std::ranges::any_of(*slots, [&](const Range &slot) { return slot.start == start; });
  };
  const auto *zone = calendar::find_zone(settings.timezone);
  // Added to the instant, not to the wall time, so the booking keeps its true length across a
  // clock change.
  const auto end = start + std::chrono::minutes(settings.duration_minutes);
  calendar::EventRecord event;
  event.id = crypto::random_uuid();
  event.uid = event.id + "@plumdial";
  event.calendar_id = settings.calendar_id;
  event.title = settings.title + " with " + entered.name;
  event.description = entered.answer.empty() ? "" : settings.question + "\n" + entered.answer;
  event.zone = settings.timezone;
  event.start = calendar::format_wall(calendar::to_wall(start, zone));
  event.end = calendar::format_wall(calendar::to_wall(end, zone));
  // When clocks go back, an hour occurs twice and the wall time alone is ambiguous: in Berlin on
  // 25 October 2026, 02:30 is both 00:30 and 01:30 UTC. The flags record which of the two is
  // meant, for each end separately.
  event.start_later = calendar::is_later_of_repeat(start, zone);
  event.end_later = calendar::is_later_of_repeat(end, zone);
  event.request_id = "booking:" + event.id;
  // Has to run before book, because it may add to the event and the store gets the event as it
  // stands then.
  context.config.tell_guest(event, Guest{entered.name, entered.email}, user);

  // The event_id ties the booking to its calendar event. The title is the link's alone, as the
  // manage page shows the guest's name beside it, and the random manage_token is what that page is
  // found by.
  storage::BookingRecord booking{.id = crypto::random_uuid(),
                                 .link_id = link.record.id,
                                 .user_id = user,
                                 .account_id = settings.account_id,
                                 .calendar_id = settings.calendar_id,
                                 .event_id = event.id,
                                 .start_at = start.time_since_epoch().count(),
                                 .end_at = end.time_since_epoch().count(),
                                 .title = settings.title,
                                 .guest_name = entered.name,
                                 .guest_email = entered.email,
                                 .answer = entered.answer,
                                 .status = "confirmed",
                                 .manage_token = crypto::random_token(24),
                                 .created_at = seconds};
  auto booked = context.bookings.book(booking, event, offered);
  if (!booked) {
    // The unique start guards the check; meeting it means the check lost a race it can't lose.
    log_line("booking: " + booked.error().message);
    return booking_page(context, link, 500, texts::kBookingFailed, entered);
  }
  switch (*booked) {
  case storage::BookOutcome::Booked:
    // Called only in this branch, after the store reported the booking as written, so no
    // invitation goes out for a time that was lost.
    context.config.guest_booked(event, user, settings.account_id);
    // Redirecting after the write means that reloading the page shows the booking instead of
    // posting the form again.
    return auth::pages::see_other("/book/manage/" + booking.manage_token);
  case storage::BookOutcome::Taken:
    return booking_page(context, link, 409, texts::kSlotTaken,
                        Entered{.slot = {}, .name = entered.name, .email = entered.email, .answer = entered.answer});
  case storage::BookOutcome::LinkClosed:
    return html(410, settings.title, "<h1>" + escape_html(texts::kPagePaused) + "</h1>");
  // Leaves the switch for the general failure answer below.
  case storage::BookOutcome::NoCalendar: break;
  }
  return booking_page(context, link, 500, texts::kBookingFailed, entered);
}

// The second step: the code from the mail, against the signed page. A code
// is spent once it matched, whatever the booking's outcome.
http::Response confirm_code(const PageContext &context, const OpenLink &link,
                            const std::map<std::string, std::string> &form, std::int64_t seconds) {
  // The caller has made sure that the token field is there; at would throw otherwise.
  auto fields = auth::forms::open_token(form.at("token"), context.config.form_secret, seconds);
  // A valid signature isn't enough: the token must have been made for this step and for this very
  // link, or a code mailed for one link could book on another.
  if (!fields || fields->value("purpose", "") != kCodePurpose || fields->value("link", "") != link.record.id) {
    return booking_page(context, link, 400, texts::kCodeExpired);
  }
  const auto text_of = [&](const char *name) { return fields->value(name, std::string()); };
  const Entered entered{text_of("slot"), text_of("name"), text_of("email"), text_of("answer")};
  const auto nonce = text_of("pending");
  // Counted before the code is compared, so a right code uses up a try as well as a wrong one. The
  // key is the nonce from the signed token, which the guest can't change to get new tries.
  auto tries = context.limiter.admit(kCodeTries, nonce, seconds);
  if (tries && !*tries) return too_many();
  const auto code = form.contains("code") ? trim(form.at("code")) : std::string();
  // The shape is tested first, so only six digits reach the digest. The comparison takes the same
  // time wherever the digests differ.
  if (code.size() != 6 || !text::digits(code) ||
      !crypto::equal_constant_time(code_digest(context, nonce, code), text_of("digest"))) {
    if (!parse_instant(entered.slot)) return booking_page(context, link, 400, texts::kCodeExpired);
    return code_page(link, 400, texts::kCodeWrong, form.at("token"), entered);
  }
  // Comes after the match, so that wrong codes don't spend it. A second submission of the same
  // form, from a double click or the back button, ends here instead of booking twice.
  auto fresh = context.limiter.admit(kCodeSpent, nonce, seconds);
  if (fresh && !*fresh) {
    return booking_page(context, link, 409, texts::kCodeUsed,
                        Entered{.slot = {}, .name = entered.name, .email = entered.email, .answer = entered.answer});
  }
  // Up to 15 minutes may have passed since the first check, long enough for the time to be taken
  // or to pass.
  if (auto refused = check_entered(context, link, entered)) return *refused;
  return book_entered(context, link, entered, seconds);
}

} // namespace

// Takes both steps of a booking. A token field marks the second step; without one the form is a
// first entry, answered with a mailed code.
http::Response post_booking_page(const PageContext &context, const http::Request &request) {
  const auto seconds = context.config.now().time_since_epoch().count();
  auto by_client = context.limiter.admit(kBookPerClient, request.remote_address, seconds);
  auto by_link = context.limiter.admit(kBookPerLink, request.path_params.at("id"), seconds);
  // The limits are applied before the link is loaded, and both steps count against them, so one
  // booking uses at least two admissions.
  if ((by_client && !*by_client) || (by_link && !*by_link)) return too_many();
  auto link = load_link(context, request.path_params.at("id"));
  if (!link) return html(404, texts::kPageMissing, "<h1>" + escape_html(texts::kPageMissing) + "</h1>");
  if (!link->record.active) return html(410, link->settings.title, "<h1>" + escape_html(texts::kPagePaused) + "</h1>");

  auto form = auth::forms::parse_urlencoded(request.body);
  if (!form) return booking_page(context, *link, 400, texts::kSlotNotOffered);
  // From here on the entries come from the token, and any name or slot posted beside it is
  // ignored.
  if (form->contains("token")) return confirm_code(context, *link, *form, seconds);
  // A missing field reads as empty, which leaves it to check_entered to tell the guest what is
  // wanted.
  const auto field = [&](const char *name) { return form->contains(name) ? trim(form->at(name)) : std::string(); };
  const Entered entered{field("slot"), field("name"), field("email"), field("answer")};
  if (auto refused = check_entered(context, *link, entered)) return *refused;
  return send_code(context, *link, entered, seconds);
}

namespace {

// Shows a booking from its own record, so it still works when the link can't be loaded; only the
// time zone comes from the link, with UTC, named as such on the page, in its place.
http::Response manage_page(const PageContext &context, const storage::BookingRecord &b, int status,
                           std::string_view notice) {
  auto link = load_link(context, b.link_id);
  const auto *zone = calendar::find_zone(link ? link->settings.timezone : "UTC");
  const calendar::Instant start{std::chrono::seconds(b.start_at)};
  std::string body = "<h1>" + escape_html(b.title) + "</h1>";
  if (!notice.empty()) body += "<p role=\"status\">" + escape_html(notice) + "</p>";
  body += "<p>" + escape_html(b.guest_name) + " · " + escape_html(day_heading(start, zone)) + " · " +
          clock_time(start, zone) + " (" + escape_html(link ? link->settings.timezone : "UTC") + ") · " +
          escape_html(b.status) + "</p>";
  // The cancel form appears only while the booking is confirmed, so a cancelled one offers just
  // the link to pick another time.
  if (b.status == "confirmed") {
    body += "<form method=\"post\" action=\"/book/manage/" + escape_html(b.manage_token) +
            "\"><input type=\"hidden\" name=\"action\" value=\"cancel\"><button type=\"submit\">" +
            escape_html(texts::kCancelThis) + "</button></form>";
  }
  body += "<p><a href=\"/book/" + escape_html(b.link_id) + "\">" + escape_html(texts::kPickAnother) + "</a></p>";
  return html(status, b.title, body);
}

// The token alone finds the booking, with no sign-in. An empty or overlong token, an unknown one
// and a store failure give the same empty result; only the failure is logged.
std::optional<storage::BookingRecord> booking_of(const PageContext &context, const std::string &token) {
  if (token.empty() || token.size() > 64) return std::nullopt;
  auto found = context.bookings.booking_by_token(token);
  if (!found) {
    log_line("booking page: " + found.error().message);
    return std::nullopt;
  }
  return *found;
}

http::Response missing() { return html(404, texts::kPageMissing, "<h1>" + escape_html(texts::kPageMissing) + "</h1>"); }

} // namespace

http::Response show_manage_page(const PageContext &context, const http::Request &request) {
  auto found = booking_of(context, request.path_params.at("token"));
  if (!found) return missing();
  // The booked notice shows whenever a confirmed booking is opened, not just right after the
  // redirect.
  return manage_page(context, *found, 200, found->status == "confirmed" ? texts::kBooked : "");
}

http::Response post_manage_page(const PageContext &context, const http::Request &request) {
  const auto seconds = context.config.now().time_since_epoch().count();
  // Shares its rule and key with the booking form, so a client's cancel requests and booking posts
  // draw on one allowance.
  if (auto admitted = context.limiter.admit(kBookPerClient, request.remote_address, seconds); admitted && !*admitted) {
    return html(429, texts::kTooManyTries, "<h1 role=\"alert\">" + escape_html(texts::kTooManyTries) + "</h1>");
  }
  const auto &token = request.path_params.at("token");
  auto found = booking_of(context, token);
  if (!found) return missing();
  auto form = auth::forms::parse_urlencoded(request.body);
  // Cancelling is the one action there is; any other form gets the page back unchanged with status
  // 400.
  if (!form || !form->contains("action") || form->at("action") != "cancel")
    return manage_page(context, *found, 400, "");
  auto cancelled = context.bookings.cancel_booking_by_token(token);
  if (!cancelled) {
    log_line("booking page: " + cancelled.error().message);
    return manage_page(context, *found, 500, texts::kBookingFailed);
  }
  // Read again so that the page shows the status after cancelling; if that fails, the record read
  // before stands in.
  auto now = booking_of(context, token);
  // The status is 200 even when nothing was cancelled, and the notice tells the two outcomes
  // apart.
  return manage_page(context, now ? *now : *found, 200,
                     *cancelled == storage::CancelOutcome::Cancelled ? texts::kGuestCancelled : texts::kNotCancellable);
}

} // namespace plumdial::booking
