// Booking links through the real plumdial-service on loopback, as a guest
// meets them: the page and its form with no script, and fifty guests racing
// for one time, of whom exactly one may get it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/options.hpp"
#include "booking/settings.hpp"
#include "booking/texts.hpp"
#include "testing/support.hpp"

namespace plumdial::booking {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using plumdial::testing::ServiceProcess;
using plumdial::testing::TempDir;

// Percent-encodes a form field byte by byte. ASCII letters, digits, '-', '.' and '_' pass through,
// and a space becomes %20 rather than '+'. "09:00" comes out as "09%3A00", and a multi-byte UTF-8
// character gives one escape per byte.
std::string form_value(std::string_view text) {
  std::string out;
  // The bytes must be unsigned: a negative char is undefined for std::isalnum and would print as
  // more than two hex digits.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the terminating null.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// gtest builds a fresh fixture for each test, so no test sees another's data, port or bookings.
// Inside a test the order matters: sign_up() fills token_, which settings() and create_link()
// send, and the path from create_link() feeds the guest helpers.
class BookingService : public ::testing::Test {
protected:
  // Port 0 lets the system pick a free port, so the real number has to be read from the service's
  // first line. The path uses temp_, which is why temp_ must be declared before service_.
  BookingService() : service_({"--listen", "127.0.0.1:0", "--data", (temp_.path() / "data").string()}) {
    auto line = service_.read_line(20s);
    std::smatch match;
    const std::regex listening(R"(plumdial-service listening on http://127\.0\.0\.1:(\d+))");
    // With no line in 20 seconds, or one that doesn't match as a whole, port_ stays 0 and the
    // ASSERT_GT at the top of each test stops it there.
    if (line && std::regex_match(*line, match, listening)) port_ = std::stoi(match[1]);
  }

  // Makes a new client on each call, so racing threads don't queue behind one shared connection.
  std::unique_ptr<httplib::Client> client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client->set_read_timeout(30, 0);
    client->set_write_timeout(30, 0);
    return client;
  }
  httplib::Headers bearer() const { return {{"Authorization", "Bearer " + token_}}; }

  // ASSERT macros need a function returning void, so the token is left in token_ instead of being
  // returned.
  void sign_up() {
    auto answer =
        client()->Post("/auth/v1/signup", {{"apikey", std::string(app::default_publishable_key())}},
                       json({{"email", "owner@example.com"}, {"password", "plum-tree-42"}}).dump(), "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    token_ = json::parse(answer->body)["access_token"];
  }

  // A link with one window 09:00–10:00 UTC two days from now, half-hour slots.
  json settings(const json &extra = json::object()) {
    auto options = client()->Get("/api/bookings/options", bearer());
    EXPECT_TRUE(options && options->status == 200);
    const auto calendars = json::parse(options->body)["calendars"];
    json chosen;
    // There is no break, so with several writable calendars the last one listed is used.
    for (const auto &c : calendars) {
      if (c["writable"] == true) chosen = c;
    }
    EXPECT_FALSE(chosen.is_null()) << options->body;
    // Rounding down to midnight UTC before adding two days puts the 09:00 start between 33 and 57
    // hours ahead, whatever time the test runs, so the slots are never in the past.
    const auto day = date::floor<date::days>(std::chrono::system_clock::now()) + date::days(2);
    const calendar::Instant start = day + 9h;
    json s = {{"title", "Coffee with me"},
              {"account_id", chosen["accountId"]},
              {"calendar_id", chosen["calendarId"]},
              {"conflict_calendars", json::array()},
              {"duration_minutes", 30},
              {"timezone", "Europe/Berlin"},
              {"windows", {{{"start", instant_text(start)}, {"end", instant_text(start + 60min)}}}},
              {"notice_minutes", 0},
              {"question", "Anything you’d like to chat about?"}};
    // update() replaces whole top-level keys: an extra "windows" takes the place of the default
    // list and is not added to it.
    s.update(extra);
    return s;
  }

  // Creates the link as the owner and returns only the part of its URL from "/book/" on, because
  // client() already holds the host and port.
  std::string create_link(const json &s) {
    auto made = client()->Post("/api/bookings/links", bearer(), json({{"action", "create"}, {"settings", s}}).dump(),
                               "application/json");
    EXPECT_TRUE(made);
    EXPECT_EQ(made->status, 200) << made->body;
    const std::string url = json::parse(made->body)["url"];
    return url.substr(url.find("/book/"));
  }

  // First of the two booking steps: sends the guest's details, after which pending() collects what
  // the second step needs. Every field is encoded, so a test may put quotes, '&' or markup in it.
  httplib::Result request_code(const std::string &path, const std::string &slot, const std::string &name,
                               const std::string &email, const std::string &answer = "") const {
    return client()->Post(path,
                          "slot=" + form_value(slot) + "&name=" + form_value(name) + "&email=" + form_value(email) +
                              "&answer=" + form_value(answer),
                          "application/x-www-form-urlencoded");
  }

  // The code in the newest mail to the address, from the service's outbox.
  std::string code_for(const std::string &email) const {
    std::filesystem::path newest;
    for (const auto &entry : std::filesystem::directory_iterator(temp_.path() / "data" / "outbox")) {
      if (plumdial::testing::read_file(entry.path()).find("To: " + email + "\r\n") == std::string::npos) continue;
      if (newest.empty() || entry.last_write_time() >= std::filesystem::last_write_time(newest)) newest = entry.path();
    }
    // Only the newest mail is searched. No mail at all, or a newest one without a code line, gives
    // an empty string.
    if (newest.empty()) return {};
    std::smatch match;
    // The match points into this string, so it needs a name and must outlive the search.
    const auto mail = plumdial::testing::read_file(newest);
    return std::regex_search(mail, match, std::regex(R"(Your code to book .*: (\d{6}))")) ? match[1].str() : "";
  }

  // What the second step needs: the token from the page's hidden field and the code from the mail.
  struct Pending {
    std::string token;
    std::string code;
  };
  // Gives nullopt when the first step failed or its page carries no token. A missing mail still
  // gives a value, with an empty code, so a caller that depends on the code has to check it.
  std::optional<Pending> pending(const httplib::Result &asked, const std::string &email) const {
    std::smatch match;
    if (!asked || asked->status != 200) return std::nullopt;
    // The "re" delimiter is needed because the pattern itself contains )" which would end a plain
    // raw string.
    if (!std::regex_search(asked->body, match, std::regex(R"re(name="token" value="([^"]+)")re"))) return std::nullopt;
    return Pending{match[1].str(), code_for(email)};
  }
  // The client is passed in so that each racing thread can have its own ready before the start.
  // The code goes unencoded because it is digits only.
  httplib::Result confirm(const std::string &path, const Pending &p, httplib::Client &with) const {
    return with.Post(path, "token=" + form_value(p.token) + "&code=" + p.code, "application/x-www-form-urlencoded");
  }

  // Both steps: the code asked for and given back.
  httplib::Result book(const std::string &path, const std::string &slot, const std::string &name,
                       const std::string &email, const std::string &answer = "") const {
    auto asked = request_code(path, slot, name, email, answer);
    auto p = pending(asked, email);
    // If there is nothing to confirm, the first answer is returned, so a caller's status check
    // covers a refusal at either step.
    if (!p) return asked;
    return confirm(path, *p, *client());
  }

  // Reads the slot values from the radio buttons in page order. The pattern fixes the order of the
  // attributes, so a change to that markup shows up as an empty list, not as an error.
  std::vector<std::string> offered(const std::string &html) const {
    std::vector<std::string> out;
    const std::regex radio(R"re(name="slot" required id="[^"]+" value="([^"]+)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), radio); it != std::sregex_iterator(); ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the directory exists before the
  // service starts and outlasts the service object.
  TempDir temp_;
  ServiceProcess service_;
  int port_ = 0;
  std::string token_;
};

TEST_F(BookingService, FiftyGuestsRacingForOneTimeGiveExactlyOneBooking) {
  ASSERT_GT(port_, 0);
  sign_up();
  const auto path = create_link(settings());
  auto page = client()->Get(path);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  const auto slots = offered(page->body);
  // One hour cut into half hours: 09:00 and 09:30 UTC.
  ASSERT_EQ(slots.size(), 2u) << page->body;

  // All guests come from one address, so their requests must stay within the service's rate limit.
  // A 429 would fail the code step below or count as "other" in the race.
  constexpr int kGuests = 50;
  std::vector<Pending> codes;
  // Codes are collected one after another so that only the confirmations race. All fifty ask for
  // the same slot and each must get a code: asking does not reserve the time. Separate addresses
  // let code_for() find each guest's own mail.
  for (int g = 0; g < kGuests; ++g) {
    const auto email = "guest" + std::to_string(g) + "@example.com";
    auto p = pending(request_code(path, slots[0], "Guest " + std::to_string(g), email), email);
    ASSERT_TRUE(p) << "guest " << g << " got no code";
    ASSERT_EQ(p->code.size(), 6u);
    codes.push_back(*p);
  }
  // These are atomic because all the threads raise them at once.
  std::atomic<int> ready{0}, won{0}, refused{0}, other{0};
  std::vector<std::thread> guests;
  for (int g = 0; g < kGuests; ++g) {
    // g is copied because the loop changes it. The rest is taken by reference, which holds because
    // every thread is joined before those variables go away.
    guests.emplace_back([&, g] {
      auto mine = client();
      // Each thread reports in and then spins until all have, so the confirmations go out as close
      // together as possible.
      ++ready;
      while (ready < kGuests) std::this_thread::yield();
      auto answer = confirm(path, codes[static_cast<std::size_t>(g)], *mine);
      // A 303 redirect means booked. A 409 counts as refused only with the slot-taken text, so a
      // conflict for some other reason ends up in "other".
      if (answer && answer->status == 303) {
        ++won;
      } else if (answer && answer->status == 409 &&
                 answer->body.find(std::string(texts::kSlotTaken)) != std::string::npos) {
        ++refused;
        // The refusal offers what is still free: the other half hour, not the taken one.
        if (offered(answer->body) != std::vector<std::string>{slots[1]}) ++other;
      } else {
        ++other;
      }
    });
  }
  for (auto &guest : guests) guest.join();
  std::printf("race: %d guests, %d booked, %d refused, %d other\n", kGuests, won.load(), refused.load(), other.load());
  EXPECT_EQ(won, 1);
  EXPECT_EQ(refused, kGuests - 1);
  EXPECT_EQ(other, 0);

  auto links = client()->Get("/api/bookings/links", bearer());
  ASSERT_TRUE(links);
  const auto listed = json::parse(links->body);
  // The answers alone could hide a double booking, so the owner's list is checked as well.
  ASSERT_EQ(listed["bookings"].size(), 1u) << links->body;
  EXPECT_EQ(listed["bookings"][0]["status"], "confirmed");
  // Compared as text, so the list and the page must write the time in the same format.
  EXPECT_EQ(listed["bookings"][0]["start_at"], slots[0]);

  // The owner's feed holds exactly one event, with the winner invited.
  const auto day = slots[0].substr(0, 10);
  auto feed = client()->Get("/api/google/events?date=" + day, bearer());
  ASSERT_TRUE(feed);
  int booked_events = 0;
  const auto events = json::parse(feed->body)["events"];
  for (const auto &event : events) {
    // The event title joins the link's title, " with " and the guest's name, here "Guest 0" to
    // "Guest 49".
    if (std::string(event["title"]).starts_with("Coffee with me with Guest ")) {
      ++booked_events;
      EXPECT_NE(event.dump().find("@example.com"), std::string::npos) << event.dump();
    }
  }
  EXPECT_EQ(booked_events, 1) << feed->body;
}

// Two links of one calendar whose times overlap without starting together:
// only the check made under the write lock (not the one-booking-per-start
// guard) can keep them apart.
TEST_F(BookingService, GuestsOfTwoLinksRacingForOverlappingTimesGiveOneBooking) {
  ASSERT_GT(port_, 0);
  sign_up();
  const auto half_hours = create_link(settings());
  auto base = settings();
  // The second window is derived from the default one, so both links refer to the same hour.
  const auto start = date::floor<std::chrono::seconds>(*parse_instant(base["windows"][0]["start"].get<std::string>()));
  const auto three_quarters = create_link(
      settings({{"title", "Walk"},
                {"duration_minutes", 45},
                {"windows", {{{"start", instant_text(start + 15min)}, {"end", instant_text(start + 60min)}}}}}));
  const auto a = offered(client()->Get(half_hours)->body);
  const auto b = offered(client()->Get(three_quarters)->body);
  // The 30-minute link fits its hour twice. The 45-minute link has a window of exactly 45 minutes,
  // 09:15 to 10:00, and so offers one time.
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 1u);

  // 09:30–10:00 on one link and 09:15–10:00 on the other.
  constexpr int kGuests = 40;
  std::vector<Pending> codes;
  for (int g = 0; g < kGuests; ++g) {
    // Even guests use the first link and odd ones the second, twenty each. The thread below
    // repeats the same test, so each code goes back to the link it was asked from.
    const bool first = g % 2 == 0;
    const auto email = "g" + std::to_string(g) + "@example.com";
    auto p = pending(request_code(first ? half_hours : three_quarters, first ? a[1] : b[0], "G", email), email);
    ASSERT_TRUE(p);
    codes.push_back(*p);
  }
  std::atomic<int> ready{0}, won{0}, refused{0};
  std::vector<std::thread> guests;
  for (int g = 0; g < kGuests; ++g) {
    guests.emplace_back([&, g] {
      auto mine = client();
      ++ready;
      while (ready < kGuests) std::this_thread::yield();
      auto answer = confirm(g % 2 == 0 ? half_hours : three_quarters, codes[static_cast<std::size_t>(g)], *mine);
      // Other answers are not counted, but they would leave "refused" short of 39 and fail the
      // test.
      if (answer && answer->status == 303) ++won;
      if (answer && answer->status == 409) ++refused;
    });
  }
  for (auto &guest : guests) guest.join();
  std::printf("race across links: %d guests, %d booked, %d refused\n", kGuests, won.load(), refused.load());
  EXPECT_EQ(won, 1);
  EXPECT_EQ(refused, kGuests - 1);
  auto listed = json::parse(client()->Get("/api/bookings/links", bearer())->body);
  // The list covers both of the owner's links, so one entry means one booking across the two.
  EXPECT_EQ(listed["bookings"].size(), 1u);
}

// One long story on a single link: later steps rely on which slots earlier ones booked or freed,
// so they can't be reordered freely. The first list of slots is the yardstick for the rest.
TEST_F(BookingService, ThePageBooksWithAPlainFormAndRefusesWhatIsNotOffered) {
  ASSERT_GT(port_, 0);
  sign_up();
  const auto path = create_link(settings());
  auto page = client()->Get(path);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<label class=\"field\" for=\"name\">"), std::string::npos);
  EXPECT_NE(page->body.find("<form method=\"post\""), std::string::npos);
  EXPECT_NE(page->body.find(std::string(texts::kPageHeading)), std::string::npos);
  const auto slots = offered(page->body);
  ASSERT_EQ(slots.size(), 2u);

  // A typed wish narrows the times without any script: the service reads it.
  auto morning = client()->Get(path + "?wish=morning+please");
  ASSERT_TRUE(morning);
  EXPECT_NE(morning->body.find(std::string(texts::kWishFound)), std::string::npos);
  // 09:00 and 09:30 UTC are morning in UTC and in Berlin alike, so the wish keeps both slots.
  EXPECT_EQ(offered(morning->body), slots);
  auto evening = client()->Get(path + "?wish=after+6pm");
  EXPECT_NE(evening->body.find(std::string(texts::kWishNoRoom)), std::string::npos);
  // A wish that is understood but matches nothing empties the list, unlike the unreadable one
  // below, which leaves every time on offer.
  EXPECT_TRUE(offered(evening->body).empty());
  // The wish decodes to "<b>13pm", which tests two things: the rejection message, and that the
  // typed text doesn't come back as live markup.
  auto odd = client()->Get(path + "?wish=%3Cb%3E13pm");
  EXPECT_NE(odd->body.find(std::string(texts::kWishRejected)), std::string::npos);
  EXPECT_EQ(odd->body.find("<b>13pm"), std::string::npos);
  EXPECT_EQ(offered(odd->body), slots);

  // A forged time between the offered ones, and one outside the window.
  for (const auto &forged : {slots[0].substr(0, 14) + "10:00.000Z", std::string("2020-01-01T09:00:00.000Z")}) {
    // The first forged value keeps the date and hour and swaps the rest, giving 09:10: inside the
    // window, but not a start the page offers.
    auto refused = book(path, forged, "Ann", "ann@example.com");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409) << forged;
    EXPECT_NE(refused->body.find(std::string(texts::kSlotNotOffered)), std::string::npos);
  }
  auto nameless = book(path, slots[0], "", "ann@example.com");
  ASSERT_TRUE(nameless);
  EXPECT_EQ(nameless->status, 400);
  // One character over kLongestAnswer, which is 1000.
  auto long_answer = book(path, slots[0], "Ann", "ann@example.com", std::string(1001, 'a'));
  ASSERT_TRUE(long_answer);
  EXPECT_EQ(long_answer->status, 400);
  EXPECT_NE(long_answer->body.find(std::string(texts::kGuestAnswer)), std::string::npos);

  // The e-mail is verified: a wrong code, a forged page and a spent code book nothing.
  auto asked = request_code(path, slots[1], "Dee", "dee@example.com");
  auto p = pending(asked, "dee@example.com");
  ASSERT_TRUE(p);
  // Picks a different guess if the real code happens to be 000000, so the code sent is always
  // wrong.
  auto wrong = confirm(path, Pending{p->token, p->code == "000000" ? "111111" : "000000"}, *client());
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
  EXPECT_NE(wrong->body.find(std::string(texts::kCodeWrong)), std::string::npos);
  auto forged_token = p->token;
  // Swapping 'A' for 'B', and anything else for 'A', guarantees that the character really changes.
  forged_token[forged_token.size() / 3] = forged_token[forged_token.size() / 3] == 'A' ? 'B' : 'A';
  auto forged = confirm(path, Pending{forged_token, p->code}, *client());
  ASSERT_TRUE(forged);
  EXPECT_NE(forged->body.find(std::string(texts::kCodeExpired)), std::string::npos);
  // The true code must still work after the two failed tries, so neither of them may use it up.
  auto right = confirm(path, *p, *client());
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 303);
  // The booked guest gets the event as an invitation from the owner, once.
  int invitations = 0;
  for (const auto &entry : std::filesystem::directory_iterator(temp_.path() / "data" / "outbox")) {
    const auto mail = plumdial::testing::read_file(entry.path());
    // Dee's code mail is in the same outbox, so the address alone is not enough: METHOD:REQUEST
    // marks the calendar invitation.
    if (mail.find("To: dee@example.com\r\n") != std::string::npos && mail.find("METHOD:REQUEST") != std::string::npos)
      ++invitations;
  }
  EXPECT_EQ(invitations, 1);
  auto reused = confirm(path, *p, *client());
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->status, 409);
  EXPECT_NE(reused->body.find(std::string(texts::kCodeUsed)), std::string::npos);
  auto dee = json::parse(client()->Get("/api/bookings/links", bearer())->body)["bookings"];
  ASSERT_EQ(dee.size(), 1u);
  // Cancelling Dee's booking frees slots[1] for Ann. The answer isn't checked here, but Ann's 303
  // below depends on it.
  client()->Post("/api/bookings/links", bearer(), json({{"action", "cancel"}, {"id", dee[0]["id"]}}).dump(),
                 "application/json");

  // A name made to break out of the page comes back as text.
  auto booked = book(path, slots[1], "<script>alert(1)</script>", "ann@example.com", "\"><b>hi</b>");
  ASSERT_TRUE(booked);
  ASSERT_EQ(booked->status, 303) << booked->body;
  auto manage = client()->Get(booked->get_header_value("Location"));
  ASSERT_TRUE(manage);
  EXPECT_EQ(manage->status, 200);
  EXPECT_EQ(manage->body.find("<script>alert"), std::string::npos);
  // Checked together with the line above: a page that simply dropped the name would pass that one
  // but fail here.
  EXPECT_NE(manage->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);

  // The booked time is gone from the page; paused, the page books nothing.
  page = client()->Get(path);
  EXPECT_EQ(offered(page->body), std::vector<std::string>{slots[0]});
  // Taken while Ann's booking is confirmed, and used again further down to find that booking's id.
  auto links = json::parse(client()->Get("/api/bookings/links", bearer())->body);
  const std::string id = links["links"][0]["id"];
  auto paused = client()->Post("/api/bookings/links", bearer(),
                               json({{"action", "active"}, {"id", id}, {"active", false}}).dump(), "application/json");
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->status, 200) << paused->body;
  auto closed = book(path, slots[0], "Bo", "bo@example.com");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status, 410);

  // The owner cancels: the time is free again once the link reopens.
  std::string booking_id;
  for (const auto &b : links["bookings"]) {
    // Chosen by status, so Dee's cancelled booking is passed over if it is still listed.
    if (b["status"] == "confirmed") booking_id = b["id"];
  }
  auto cancelled = client()->Post("/api/bookings/links", bearer(),
                                  json({{"action", "cancel"}, {"id", booking_id}}).dump(), "application/json");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200) << cancelled->body;
  // The guest is told, through the mail path.
  bool told = false;
  for (const auto &entry : std::filesystem::directory_iterator(temp_.path() / "data" / "outbox")) {
    const auto mail = plumdial::testing::read_file(entry.path());
    // Both conditions must hold for the same mail, since Ann has also been sent a code.
    told = told || (mail.find("To: ann@example.com\r\n") != std::string::npos &&
                    mail.find(std::string(texts::kCancelledSubject)) != std::string::npos);
  }
  EXPECT_TRUE(told);
  client()->Post("/api/bookings/links", bearer(), json({{"action", "active"}, {"id", id}, {"active", true}}).dump(),
                 "application/json");
  EXPECT_EQ(offered(client()->Get(path)->body), slots);

  // The guest cancels from their booking's page: the time is offered again.
  auto again = book(path, slots[0], "Cy", "cy@example.com");
  ASSERT_TRUE(again);
  ASSERT_EQ(again->status, 303);
  EXPECT_EQ(offered(client()->Get(path)->body), std::vector<std::string>{slots[1]});
  // The redirect target serves both ways: GET shows the booking and POST cancels it.
  const auto manage_path = again->get_header_value("Location");
  auto guest_cancel = client()->Post(manage_path, "action=cancel", "application/x-www-form-urlencoded");
  ASSERT_TRUE(guest_cancel);
  EXPECT_EQ(guest_cancel->status, 200);
  EXPECT_NE(guest_cancel->body.find(std::string(texts::kGuestCancelled)), std::string::npos);
  EXPECT_EQ(offered(client()->Get(path)->body), slots);
  // A second cancel must be answered with a message and not treated as a new cancellation.
  auto twice = client()->Post(manage_path, "action=cancel", "application/x-www-form-urlencoded");
  EXPECT_NE(twice->body.find(std::string(texts::kNotCancellable)), std::string::npos);

  // A flood from one address meets the limit, and the page says so.
  int limited = 0;
  // Stops at the first 429, so "limited" ends as 0 or 1. The time asked for is never on offer, so
  // the flood books nothing. It comes last because later requests from this address could meet the
  // limit too.
  for (int i = 0; i < 200 && limited == 0; ++i) {
    auto answer = book(path, "2020-01-01T09:00:00.000Z", "Flood", "flood@example.com");
    if (answer && answer->status == 429) ++limited;
  }
  EXPECT_EQ(limited, 1);
}

TEST_F(BookingService, AnotherUsersCalendarCanNeitherBeReadNorBookedInto) {
  ASSERT_GT(port_, 0);
  sign_up();
  // Valid settings except for the account, so the refusals below can be put down to ownership.
  auto s = settings({{"account_id", "local:someone-else"}, {"calendar_id", "primary"}});
  auto busy = client()->Post(
      "/api/bookings/options", bearer(),
      json({{"settings", s}, {"start", "2026-10-14T00:00:00.000Z"}, {"end", "2026-10-15T00:00:00.000Z"}}).dump(),
      "application/json");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 400);
  EXPECT_EQ(json::parse(busy->body)["error"], texts::kNotYourCalendar);
  // The same settings go through link creation too, since reading busy times and booking use
  // separate endpoints and both must refuse.
  auto made = client()->Post("/api/bookings/links", bearer(), json({{"action", "create"}, {"settings", s}}).dump(),
                             "application/json");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 400);
}

} // namespace
} // namespace plumdial::booking
