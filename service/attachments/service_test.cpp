// Uploads through a real server on loopback with the real store: the
// editor's chunk protocol, the refusals a hostile or confused client meets,
// an event that keeps the file after saving, and downloads only its owner
// can make.
#include <gtest/gtest.h>

#include <date/tz.h>

#include "api/bearer.hpp"
#include "api/event_change.hpp"
#include "api/event_details.hpp"
#include "attachments/routes.hpp"
#include "attachments/texts.hpp"
#include "auth/jwt.hpp"
#include "testing/auth_fixture.hpp"

namespace plumdial::attachments {
namespace {

using nlohmann::json;
using plumdial::testing::AuthFixture;
using plumdial::testing::kTestJwtSecret;

// One reply in both readings: `body` is a discarded JSON value when the reply isn't JSON, as with
// a downloaded text file, so such tests compare `raw`.
struct Answer {
  int status = 0;
  json body;
  httplib::Headers headers;
  std::string raw;
};

// Each test gets its own server, router and attachment folder and talks to them over HTTP as a
// signed-up user. The helpers hand back an Answer and leave the verdict to the test, except that
// read() expects a reply to arrive and upload() expects each chunk to be accepted.
class Uploads : public ::testing::Test {
protected:
  struct User {
    std::string id;
    std::string token;
    std::string account() const { return "local:" + id; }
  };

  // The event routes are registered beside the attachment routes so that a test can save an
  // uploaded file on an event and read it back. The upload path gets its own body limit,
  // kMaxUploadBody, because a full chunk has to fit together with the form around it.
  Uploads() {
    const auto *berlin = date::locate_zone("Europe/Berlin");
    api::require_bearer(router_, auth_.service());
    api::register_event_change(router_, auth_.store(), berlin);
    api::register_event_details(router_, auth_.store(), berlin);
    register_attachment_routes(router_, files_);
    server_ = std::make_unique<plumdial::testing::RunningServer>(
        router_, http::ServerConfig{.large_body_paths = {{.path = std::string(kUploadPath),
                                                          .max_body_bytes = kMaxUploadBody,
                                                          .too_large = std::string(texts::kChunkTooLarge)}}});
  }

  // The user's id is the subject of the verified token. account() puts "local:" before it, which
  // is the form the upload route compares with accountId.
  User sign_up(const std::string &email) {
    auto session = auth_.sign_up(email);
    const std::string token = session["access_token"];
    auto claims = std::get<auth::jwt::Claims>(auth::jwt::verify(token, kTestJwtSecret, auth_.now()));
    return {claims.subject, token};
  }
  // Without a reply this returns status 0, so the caller's status check fails in the ordinary way
  // instead of an empty result being dereferenced.
  static Answer read(const httplib::Result &reply) {
    EXPECT_TRUE(reply);
    if (!reply) return {};
    return {reply->status, json::parse(reply->body, nullptr, false), reply->headers, reply->body};
  }
  Answer post(const User &user, const std::string &path, const json &body) {
    return read(
        server_->client()->Post(path, {{"Authorization", "Bearer " + user.token}}, body.dump(), "application/json"));
  }
  Answer begin(const User &user, const std::string &name, std::uint64_t size, const std::string &type = "text/plain") {
    return post(user, std::string(kUploadPath),
                {{"accountId", user.account()}, {"name", name}, {"size", size}, {"mimeType", type}});
  }
  // The offset is a string, so a test can send text such as "-0" or "0x0" that a number couldn't
  // carry.
  Answer chunk(const User &user, const std::string &upload, const std::string &offset, const std::string &bytes) {
    httplib::MultipartFormDataItems form = {{"upload", upload, "", ""},
                                            {"offset", offset, "", ""},
                                            {"chunk", bytes, "notes.txt", "application/octet-stream"}};
    return read(server_->client()->Post(std::string(kUploadPath), {{"Authorization", "Bearer " + user.token}}, form));
  }
  Answer get(const User &user, const std::string &path) {
    return read(server_->client()->Get(path, {{"Authorization", "Bearer " + user.token}}));
  }
  // The whole file in chunks of `piece` bytes; answers the last answer.
  Answer upload(const User &user, const std::string &name, const std::string &bytes, std::size_t piece) {
    auto started = begin(user, name, bytes.size());
    EXPECT_EQ(started.status, 200) << started.raw;
    const std::string token = started.body.value("upload", "");
    // The loop goes on from the offset the service reports, as the editor would, and checks it
    // against its own sum. For 25 bytes in pieces of 10 the answers are 10, then 20, then the
    // attachment, which ends the loop.
    std::size_t offset = 0;
    Answer last;
    while (offset < bytes.size()) {
      last = chunk(user, token, std::to_string(offset), bytes.substr(offset, piece));
      EXPECT_EQ(last.status, 200) << last.raw;
      if (last.status != 200 || last.body.contains("attachment")) break;
      EXPECT_EQ(last.body["offset"], std::min(offset + piece, bytes.size()));
      offset = last.body["offset"];
    }
    return last;
  }

  // The order of these members matters. files_ is built from temp_'s path, so temp_ comes first;
  // server_ comes last and is therefore destroyed first, while the router and the store behind its
  // routes still exist.
  AuthFixture auth_;
  plumdial::testing::TempDir temp_;
  AttachmentStore files_{temp_.path() / "attachments"};
  http::Router router_;
  std::unique_ptr<plumdial::testing::RunningServer> server_;
};

TEST_F(Uploads, AFileInChunksIsAttachedSavedAndDownloadedByItsOwnerOnly) {
  auto ann = sign_up("ann@example.com");
  auto bob = sign_up("bob@example.com");
  std::string bytes;
  // Runs at least 1000 bytes past two full chunks, so the upload needs more than two requests. The
  // numbered lines make a lost, repeated or swapped chunk show up when the bytes are compared.
  for (int i = 0; bytes.size() < kMaxChunkBytes * 2 + 1000; ++i) bytes += "line " + std::to_string(i) + "\n";
  auto done = upload(ann, "Q3 plan – draft.txt", bytes, kMaxChunkBytes);
  ASSERT_TRUE(done.body.contains("attachment")) << done.raw;
  const json attachment = done.body["attachment"];
  EXPECT_EQ(attachment["title"], "Q3 plan – draft.txt");
  EXPECT_EQ(attachment["mimeType"], "text/plain");
  const std::string url = attachment["fileUrl"];
  ASSERT_TRUE(url.starts_with(kDownloadPrefix)) << url;

  auto made = post(ann, "/api/google/events/change",
                   {{"action", "create"},
                    {"accountId", ann.account()},
                    {"calendarId", "primary"},
                    {"title", "Planning"},
                    {"start", "2026-10-14T07:00:00.000Z"},
                    {"end", "2026-10-14T08:00:00.000Z"},
                    {"allDay", false},
                    {"attachments", json::array({attachment})}});
  ASSERT_EQ(made.status, 200) << made.raw;
  // Reading the event back through the details route shows that the link was stored with the event
  // and not merely accepted by the change route.
  auto details = get(ann, "/api/google/events/details?accountId=" + ann.account() +
                              "&calendarId=primary&eventId=" + made.body.value("eventId", ""));
  ASSERT_EQ(details.status, 200) << details.raw;
  EXPECT_EQ(details.raw.find(url) != std::string::npos, true) << details.raw;

  auto mine = get(ann, url);
  ASSERT_EQ(mine.status, 200);
  // Compared as raw bytes, which proves that the chunks were joined in order with nothing added or
  // missing.
  EXPECT_EQ(mine.raw, bytes);
  auto header = [&mine](const char *name) {
    auto found = mine.headers.find(name);
    return found == mine.headers.end() ? std::string() : found->second;
  };
  EXPECT_EQ(header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(header("X-Content-Type-Options"), "nosniff");
  // Read off the wire: httplib's client percent-decodes header values.
  auto raw = plumdial::testing::raw_exchange(server_->port(),
                                             "GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                                 ann.token + "\r\nConnection: close\r\n\r\n");
  EXPECT_NE(raw.bytes.find("Content-Disposition: attachment; filename=\"Q3 plan ___ draft.txt\"; "
                           "filename*=UTF-8''Q3%20plan%20%E2%80%93%20draft.txt\r\n"),
            std::string::npos)
      << raw.bytes.substr(0, 600);

  // A signed-in stranger gets 404, as for an unknown id, while a request without a token gets 401
  // before the store is asked.
  EXPECT_EQ(get(bob, url).status, 404);
  EXPECT_EQ(get(bob, url).body["error"], texts::kNoSuchFile);
  EXPECT_EQ(read(server_->client()->Get(url)).status, 401);
}

TEST_F(Uploads, ActiveContentIsServedAsPlainBytes) {
  auto ann = sign_up("ann@example.com");
  // The script is 25 characters and the four newlines make it 29, so the single chunk below fills
  // the declared size and finishes the upload.
  auto started = begin(ann, "page.html", 29, "text/html");
  ASSERT_EQ(started.status, 200) << started.raw;
  auto done = chunk(ann, started.body["upload"], "0", "<script>alert(1)</script>\n\n\n\n");
  ASSERT_TRUE(done.body.contains("attachment")) << done.raw;
  auto served = get(ann, done.body["attachment"]["fileUrl"]);
  // The claimed text/html isn't among the types served as they are, so the page goes out as plain
  // bytes and as a download.
  EXPECT_EQ(served.headers.find("Content-Type")->second, "application/octet-stream");
  EXPECT_TRUE(served.headers.find("Content-Disposition")->second.starts_with("attachment;"));
}

TEST_F(Uploads, BadStartsAndChunksAreRefused) {
  auto ann = sign_up("ann@example.com");
  auto bob = sign_up("bob@example.com");
  struct Start {
    json body;
    int status;
    std::string_view error;
  };
  // Each row breaks one rule and keeps the others, so the expected error can come from that rule
  // alone. Rows without mimeType rely on the default type being acceptable. The bodies travel as
  // text, so 4 is parsed as an unsigned number while -4 is not and is refused before the store
  // sees it.
  const Start starts[] = {
      {{{"accountId", ann.account()}, {"name", "../../.bashrc"}, {"size", 4}, {"mimeType", "text/plain"}},
       400,
       texts::kBadName},
      {{{"accountId", ann.account()}, {"name", "a/b.txt"}, {"size", 4}}, 400, texts::kBadName},
      {{{"accountId", ann.account()}, {"name", "big.iso"}, {"size", kMaxFileBytes + 1}}, 413, texts::kTooLarge},
      {{{"accountId", ann.account()}, {"name", "x.txt"}, {"size", -4}}, 400, texts::kUnreadable},
      {{{"accountId", ann.account()}, {"name", "x.txt"}, {"size", 4}, {"mimeType", "text/html\r\nX: y"}},
       400,
       texts::kBadType},
      {{{"accountId", bob.account()}, {"name", "x.txt"}, {"size", 4}}, 422, texts::kNotLocal},
      {{{"accountId", "google:ann@example.com"}, {"name", "x.txt"}, {"size", 4}}, 422, texts::kNotLocal},
  };
  for (const auto &s : starts) {
    auto answer = post(ann, std::string(kUploadPath), s.body);
    EXPECT_EQ(answer.status, s.status) << s.body.dump();
    EXPECT_EQ(answer.body.value("error", ""), s.error) << s.body.dump();
  }

  // Ten bytes are declared, and the chunks below are measured against that: "abcdefghijk" is 11
  // bytes and one too many, while "abcd" and "efghij" fill it exactly.
  auto started = begin(ann, "notes.txt", 10);
  ASSERT_EQ(started.status, 200);
  const std::string token = started.body["upload"];
  struct Chunk {
    const User *who;
    std::string upload;
    std::string offset;
    std::string bytes;
    int status;
  };
  // The rows share one upload and run in order. The refused ones must leave the received count at
  // 0, or the accepted row at offset 0 would fail; after that row the count is 4, which is why the
  // same chunk sent again gets 409.
  const Chunk chunks[] = {
      {&ann, token, "4", "abcd", 409},         // ahead of what was received
      {&ann, token, "-0", "abcd", 409},        // not a plain decimal
      {&ann, token, "0x0", "abcd", 409},       // nor hexadecimal
      {&bob, token, "0", "abcd", 404},         // another user's upload
      {&ann, "../" + token, "0", "abcd", 404}, // a path, not a token
      {&ann, token, "0", "abcdefghijk", 413},  // more than was declared
      {&ann, token, "0", "abcd", 200},         // accepted
      {&ann, token, "0", "abcd", 409},         // sent twice
  };
  for (const auto &c : chunks) {
    auto answer = chunk(*c.who, c.upload, c.offset, c.bytes);
    EXPECT_EQ(answer.status, c.status) << c.upload << " " << c.offset << " " << c.bytes << ": " << answer.raw;
  }
  // A chunk larger than the route takes is refused before it is read.
  auto huge = chunk(ann, token, "4", std::string(kMaxUploadBody + 1, 'x'));
  EXPECT_EQ(huge.status, 413);
  // Offset 4 is still right here only if neither the repeated chunk nor the oversized one moved
  // the count. The download then shows that none of the refused bytes were kept.
  auto rest = chunk(ann, token, "4", "efghij");
  ASSERT_EQ(rest.status, 200) << rest.raw;
  EXPECT_EQ(get(ann, rest.body["attachment"]["fileUrl"]).raw, "abcdefghij");
}

TEST_F(Uploads, AnEventCannotLinkToPathsOnThisService) {
  auto ann = sign_up("ann@example.com");
  // Links that start like this service's own paths but name no finished file: one climbs out with
  // "..", one has an id that isn't 32 lowercase hex digits, and one points at another route. The
  // change must be refused with 400 for each.
  for (std::string link :
       {"/api/attachments/../../auth/v1/user", "/api/attachments/ABC", "/api/google/events?date=2026-10-14"}) {
    auto made = post(ann, "/api/google/events/change",
                     {{"action", "create"},
                      {"accountId", ann.account()},
                      {"calendarId", "primary"},
                      {"title", "Planning"},
                      {"start", "2026-10-14T07:00:00.000Z"},
                      {"end", "2026-10-14T08:00:00.000Z"},
                      {"allDay", false},
                      {"attachments", json::array({{{"fileUrl", link}, {"title", "x"}}})}});
    EXPECT_EQ(made.status, 400) << link << " " << made.raw;
  }
}

} // namespace
} // namespace plumdial::attachments
