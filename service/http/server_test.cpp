/*
 * Runs the HTTP server on real loopback sockets and checks what a client gets back: statuses,
 * error sentences, CORS headers, body and head limits, and whether the connection closes. The
 * fixture registers four small routes, starts a server for each test, and counts calls to two of
 * the routes, so a refusal at the front can be told from an answer by a handler. Requests go
 * through the httplib client where a well-formed one will do, and as raw bytes where framing,
 * pipelining or closing is the point. The lifecycle and slow-client tests build their own router
 * and config, since they turn on stop order, worker counts and timeouts.
 */
#include "http/server.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/cors.hpp"
#include "http/error_texts.hpp"
#include "testing/support.hpp"

namespace plumdial::http {
namespace {

using namespace std::chrono_literals;
using plumdial::testing::raw_exchange;
using plumdial::testing::RawReply;
using plumdial::testing::RunningServer;

// Small enough that the largest body sent here, 8 * kLimit, is only 512 KiB.
constexpr std::size_t kLimit = 64 * 1024;
constexpr std::string_view kExtraOrigin = "https://calendar.example";

// Throws when the body isn't JSON or has no "error" string, so an answer of the wrong shape fails
// the test as well as one with the wrong sentence.
std::string error_of(const std::string &body) { return nlohmann::json::parse(body).at("error"); }

// Without a line end, find gives npos and the whole reply comes back, so a failed comparison shows
// what did arrive.
std::string status_line(const RawReply &reply) { return reply.bytes.substr(0, reply.bytes.find("\r\n")); }

// Takes everything after the first blank line, the four bytes of which are skipped. A second
// answer on the connection would be included and make error_of fail on trailing text; a reply
// without a blank line gives an empty body, which fails there too.
std::string body_of(const RawReply &reply) {
  auto start = reply.bytes.find("\r\n\r\n");
  return start == std::string::npos ? "" : reply.bytes.substr(start + 4);
}

// A server with a small body limit, a GET route, a raw upload route and a
// route that throws. Every handler counts its calls, so a test can show that a
// refused request never reached one.
class ServerTest : public ::testing::Test {
protected:
  ServerTest() {
    router_.add(Method::Get, "/ping", [this](const Request &) {
      ++calls_;
      return json_response(200, {{"pong", true}});
    });
    // Reports plain and multipart content separately: serve_with_body fills form_parts for a
    // multipart request and body for any other.
    router_.add(Method::Post, "/upload", [this](const Request &request) {
      ++calls_;
      std::size_t part_bytes = 0;
      for (const auto &part : request.form_parts) part_bytes += part.content.size();
      return json_response(
          200, {{"bytes", request.body.size()}, {"parts", request.form_parts.size()}, {"part_bytes", part_bytes}});
    });
    // Returns the peer address next to whatever header of that name got through to_request, so one
    // answer shows both the real value and a leaked forgery.
    router_.add(Method::Get, "/whoami", [](const Request &request) {
      return json_response(
          200, {{"address", request.remote_address}, {"forged", request.header("Remote_Addr").value_or("")}});
    });
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void, which is no route handler.
    router_.add(Method::Get, "/boom", [](const Request &) -> Response { throw std::runtime_error("disk on fire"); });
    // No large_body_paths are given, so the library's own payload bound equals kLimit. A declared
    // length over it therefore passes the pre-routing handler and is refused when serve_with_body
    // starts reading.
    server_ = std::make_unique<RunningServer>(
        router_, ServerConfig{.max_body_bytes = kLimit, .extra_origins = {std::string(kExtraOrigin)}});
  }

  // Declared before server_ so that it is destroyed after it: the server keeps a reference to its
  // router, not a copy.
  Router router_;
  std::unique_ptr<RunningServer> server_;
  // Atomic because handlers run on the server's worker threads while the test body reads it.
  std::atomic<int> calls_{0};
};

// One request and the answer expected for it. An empty allow means the answer must have no Allow
// value, since the client returns an empty string for a missing header.
struct ErrorCase {
  std::string method;
  std::string path;
  int status;
  std::string_view sentence;
  std::string allow;
};

class ErrorAnswers : public ServerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorAnswers, AreJsonSentences) {
  const auto &row = GetParam();
  httplib::Request request;
  request.method = row.method;
  request.path = row.path;
  // Sending a hand-built request lets a row use methods the client has no call for, such as TRACE.
  auto response = server_->client()->send(request);
  ASSERT_TRUE(response);

  EXPECT_EQ(response->status, row.status);
  EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(error_of(response->body), row.sentence);
  EXPECT_EQ(response->get_header_value("Allow"), row.allow);
}

// Each test is named after its status, so a second row with the same status would clash; give the
// rows another name before adding one. TRACE gets 501 before routing because parse_method doesn't
// know it, while PUT is known and reaches the router, which answers 405 with the methods the path
// does have.
INSTANTIATE_TEST_SUITE_P(Statuses, ErrorAnswers,
                         ::testing::Values(ErrorCase{"GET", "/nowhere", 404, texts::kNotFound, ""},
                                           ErrorCase{"PUT", "/ping", 405, texts::kMethodNotAllowed,
                                                     "GET, HEAD, OPTIONS"},
                                           ErrorCase{"TRACE", "/ping", 501, texts::kMethodNotAllowed, ""},
                                           ErrorCase{"GET", "/boom", 500, texts::kInternal, ""}),
                         [](const auto &info) { return std::to_string(info.param.status); });

// The exception handler writes what() to the log and answers with a fixed sentence, so no word of
// "disk on fire" may appear in the body.
TEST_F(ServerTest, ExceptionDetailStaysOutOfTheAnswer) {
  auto response = server_->client()->Get("/boom");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body.find("fire"), std::string::npos);
}

TEST_F(ServerTest, PreflightFromEachAllowedOriginIsAnswered) {
  auto origins = cors::default_origins();
  origins.push_back(std::string(kExtraOrigin));
  // Known only once the server is bound, because the origin contains the port; bind() adds it to
  // the allowed ones.
  origins.push_back(server_->origin()); // pages the service serves itself
  for (const auto &origin : origins) {
    SCOPED_TRACE(origin);
    // An unknown path too: its real answer (404) must reach the page.
    for (std::string path : {"/ping", "/auth/v1/not-yet"}) {
      httplib::Request request;
      request.method = "OPTIONS";
      request.path = path;
      request.headers = {{"Origin", origin},
                         {"Access-Control-Request-Method", "POST"},
                         {"Access-Control-Request-Headers", "authorization,content-type"}};
      auto response = server_->client()->send(request);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 204);
      EXPECT_EQ(response->get_header_value("Access-Control-Allow-Origin"), origin);
      EXPECT_EQ(response->get_header_value("Vary"), "Origin");
      // Written out rather than taken from the cors constants, so that changing what browsers are
      // told has to be done here as well.
      EXPECT_EQ(response->get_header_value("Access-Control-Allow-Methods"), "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      EXPECT_EQ(response->get_header_value("Access-Control-Allow-Headers"),
                "Authorization, Content-Type, apikey, X-Client-Info, X-Supabase-Api-Version");
      EXPECT_EQ(response->get_header_value("Access-Control-Max-Age"), "600");
      // With this header browsers would let pages read answers to requests sent with cookies,
      // which is more than an allowed origin is meant to get.
      EXPECT_FALSE(response->has_header("Access-Control-Allow-Credentials"));
    }
  }
}

TEST_F(ServerTest, OriginsNotAllowedAreRefusedWithoutCorsHeaders) {
  // The development servers' origins too, unless the service is told to
  // trust them.
  for (std::string origin : {"https://evil.example", "http://localhost:5174", "null", "app://localhost.evil",
                             "http://localhost:5173", "http://127.0.0.1:4173"}) {
    SCOPED_TRACE(origin);
    httplib::Request preflight;
    preflight.method = "OPTIONS";
    preflight.path = "/ping";
    preflight.headers = {{"Origin", origin}, {"Access-Control-Request-Method", "GET"}};
    auto refused = server_->client()->send(preflight);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(error_of(refused->body), texts::kOriginNotAllowed);
    EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));

    // A request a browser sends without preflight must not act either.
    auto simple = server_->client()->Post("/upload", {{"Origin", origin}}, "note", "text/plain");
    // The four-byte body is never read: screen() refuses the request before routing, and the
    // connection closes because the body is still on it.
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->status, 403);
    EXPECT_FALSE(simple->has_header("Access-Control-Allow-Origin"));
  }
  EXPECT_EQ(calls_, 0);
}

TEST_F(ServerTest, AnswersToAnAllowedOriginCarryCorsHeadersErrorsIncluded) {
  auto ok = server_->client()->Get("/ping", {{"Origin", "app://localhost"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("Access-Control-Allow-Origin"), "app://localhost");
  EXPECT_EQ(ok->get_header_value("Vary"), "Origin");

  // The 404 comes from the router, and the post-routing handler adds the CORS headers afterwards.
  // Without them the page would see a network failure instead of the error sentence.
  auto missing = server_->client()->Get("/nowhere", {{"Origin", std::string(kExtraOrigin)}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->get_header_value("Access-Control-Allow-Origin"), kExtraOrigin);
}

TEST_F(ServerTest, RequestsWithoutOriginAreServedWithoutCorsHeaders) {
  auto response = server_->client()->Get("/ping");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_FALSE(response->has_header("Access-Control-Allow-Origin"));
  EXPECT_FALSE(response->has_header("Vary"));
}

TEST_F(ServerTest, ForeignHostNamesAreRefusedOnALoopbackListener) {
  const auto port = std::to_string(server_->port());
  auto rebound = server_->client()->Get("/ping", {{"Host", "rebind.example:" + port}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(error_of(rebound->body), texts::kHostNotAllowed);

  auto local = server_->client()->Get("/ping", {{"Host", "localhost:" + port}});
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 200);
  EXPECT_EQ(calls_, 1);
}

// One body to upload. The name becomes part of the test name, so it must be unique and hold only
// letters, digits and underscores.
struct BodyCase {
  std::string name;
  bool chunked;
  std::size_t size;
  int status;
};

class BodySizes : public ServerTest, public ::testing::WithParamInterface<BodyCase> {};

// Takes both routes to a 413. A declared length over the limit makes the library skip the body and
// set 413 itself; a chunked body has no length to check, so serve_with_body counts the bytes as
// they come and stops at the first that doesn't fit.
TEST_P(BodySizes, LimitHoldsForDeclaredAndChunkedBodies) {
  const auto &row = GetParam();
  auto client = server_->client();
  const std::string body(row.size, 'x');
  httplib::Result response = row.chunked ? client->Post(
                                               "/upload",
                                               [&](std::size_t offset, httplib::DataSink &sink) {
                                                 // The client calls this again with the offset
                                                 // reached so far. A body of kLimit + 1 goes out as
                                                 // four pieces of 16 KiB and one of a single byte,
                                                 // and the call after that ends the stream.
                                                 if (offset < body.size()) {
                                                   auto n = std::min<std::size_t>(16 * 1024, body.size() - offset);
                                                   sink.write(body.data() + offset, n);
                                                 } else {
                                                   // Writes the closing zero-length chunk; without it
                                                   // the server would go on waiting for more body.
                                                   sink.done();
                                                 }
                                                 return true;
                                               },
                                               "application/octet-stream")
                                         : client->Post("/upload", body, "application/octet-stream");
  // An over-limit chunked body is answered while the client may still be sending, so a lost answer
  // is possible here; the error text tells it from a wrong status.
  ASSERT_TRUE(response) << httplib::to_string(response.error());

  EXPECT_EQ(response->status, row.status);
  if (row.status == 200) {
    EXPECT_EQ(nlohmann::json::parse(response->body).at("bytes"), row.size);
    EXPECT_EQ(calls_, 1);
  } else {
    EXPECT_EQ(error_of(response->body), texts::kPayloadTooLarge);
    EXPECT_EQ(calls_, 0);
  }
}

// The limit itself is allowed: admit() refuses when n > limit - total, so byte 65536 still fits
// and byte 65537 doesn't.
INSTANTIATE_TEST_SUITE_P(Limit, BodySizes,
                         ::testing::Values(BodyCase{"declared_small", false, 10, 200},
                                           BodyCase{"declared_at_limit", false, kLimit, 200},
                                           BodyCase{"declared_one_over", false, kLimit + 1, 413},
                                           BodyCase{"declared_far_over", false, 8 * kLimit, 413},
                                           BodyCase{"chunked_small", true, 10, 200},
                                           BodyCase{"chunked_at_limit", true, kLimit, 200},
                                           BodyCase{"chunked_one_over", true, kLimit + 1, 413},
                                           BodyCase{"chunked_far_over", true, 8 * kLimit, 413}),
                         [](const auto &info) { return info.param.name; });

TEST_F(ServerTest, ConnectionStaysUsableAfterADeclaredBodyOverTheLimit) {
  auto client = server_->client();
  // Without keep-alive the GET would go out on a fresh connection and say nothing about the one
  // that carried the refused body.
  client->set_keep_alive(true);
  auto refused = client->Post("/upload", std::string(2 * kLimit, 'x'), "application/octet-stream");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  // Had the server left any of the 128 KiB unread, those bytes would be taken for the start of
  // this request.
  auto next = client->Get("/ping");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

TEST_F(ServerTest, MultipartPartsCountTowardsTheLimit) {
  auto client = server_->client();
  httplib::MultipartFormDataItems small{{"note", "hello", "", ""},
                                        {"clip", std::string(1000, 'a'), "c.webm", "audio/webm"}};
  auto accepted = client->Post("/upload", small);
  ASSERT_TRUE(accepted);
  ASSERT_EQ(accepted->status, 200);
  auto answer = nlohmann::json::parse(accepted->body);
  EXPECT_EQ(answer.at("parts"), 2);
  // 5 bytes of "hello" and 1000 of the clip.
  EXPECT_EQ(answer.at("part_bytes"), 1005);

  // Under the limit on each part, over it together.
  httplib::MultipartFormDataItems large{{"a", std::string(kLimit / 2 + 1, 'a'), "a.bin", "application/octet-stream"},
                                        {"b", std::string(kLimit / 2 + 1, 'b'), "b.bin", "application/octet-stream"}};
  // Each part is 32769 bytes, so together they make 65538, two over the limit even before the
  // multipart headers are counted.
  auto refused = client->Post("/upload", large);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(calls_, 1);
}

TEST_F(ServerTest, ClientWaitingToContinueLearnsOfTheLimitBeforeSendingTheBody) {
  // Only the head is sent. A server that went on to the body would wait for 655360 bytes that
  // don't come; the expect handler compares the declared length with the path's limit and answers
  // at once.
  auto reply = raw_exchange(server_->port(), "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                                 std::to_string(10 * kLimit) + "\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(status_line(reply), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(error_of(body_of(reply)), texts::kPayloadTooLarge);
  // The client may or may not send the body after a refusal, so the server couldn't tell where a
  // next request would begin.
  EXPECT_TRUE(reply.closed_by_server);
  EXPECT_EQ(calls_, 0);
}

// Each request hides a second one where a server that misjudged the body's end
// would read it as the next request on the connection.
TEST_F(ServerTest, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
  // A complete request of 39 bytes to a route that counts its calls, so being served by mistake
  // shows up both as a second answer and in calls_.
  const std::string smuggled = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string length = std::to_string(smuggled.size());
  // In order: a length beside chunked, a transfer coding the server doesn't know, two lengths that
  // disagree (0 and 39), a length with a plus sign, which from_chars doesn't accept, a body on a
  // GET, and a chunked DELETE, whose body the library wouldn't read. read_framing marks each as
  // broken.
  const std::string requests[] = {
      "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + length +
          "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
      "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled,
      "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: " + length + "\r\n\r\n" +
          smuggled,
      "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: +" + length + "\r\n\r\n" + smuggled,
      "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + length + "\r\n\r\n" + smuggled,
      "DELETE /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
          std::to_string(smuggled.size()) + "\r\n" + smuggled + "\r\n0\r\n\r\n",
  };
  for (const auto &request : requests) {
    SCOPED_TRACE(request);
    auto reply = raw_exchange(server_->port(), request);
    EXPECT_EQ(status_line(reply), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(error_of(body_of(reply)), texts::kBadRequest);
    EXPECT_TRUE(reply.closed_by_server);
    // The search starts at 1 to pass over the status line of the first answer.
    EXPECT_EQ(reply.bytes.find("HTTP/1.1", 1), std::string::npos) << "a second answer";
  }
  EXPECT_EQ(calls_, 0);
}

TEST_F(ServerTest, OversizedRequestHeadsAreRefusedWithoutReadingThemWhole) {
  // Two ways over the 64 KiB head limit: here a single line of 256 KiB, below 200 headers of about
  // 1 KB that are harmless one by one and too much together. A limit per line would miss the
  // second.
  const std::string long_line = "GET /" + std::string(256 * 1024, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string many_headers = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < 200; ++i)
    many_headers += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'b') + "\r\n";
  many_headers += "\r\n";

  for (const auto &request : {long_line, many_headers}) {
    auto reply = raw_exchange(server_->port(), request);
    // The library has its own status for a head it couldn't read; the error handler replaces it
    // with 431 when the transport reports that the head was too large.
    EXPECT_EQ(status_line(reply), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(error_of(body_of(reply)), texts::kHeadersTooLarge);
    EXPECT_TRUE(reply.closed_by_server);
  }
  EXPECT_EQ(calls_, 0);
}

TEST_F(ServerTest, RequestsSentBackToBackOnOneConnectionAreAllAnswered) {
  const std::string ping = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // All three requests are sent at once, so the bytes of the later ones may be read along with the
  // first and must not be dropped. The last asks for the close that ends the exchange.
  auto reply =
      raw_exchange(server_->port(), ping + ping + "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  std::size_t answers = 0;
  for (auto at = reply.bytes.find("HTTP/1.1 200 OK"); at != std::string::npos;
       at = reply.bytes.find("HTTP/1.1 200 OK", at + 1)) {
    ++answers;
  }
  EXPECT_EQ(answers, 3u);
  EXPECT_TRUE(reply.closed_by_server);
  EXPECT_EQ(calls_, 3);
}

TEST_F(ServerTest, HandlersSeeThePeerAddressNotAForgedHeader) {
  // Lower case on purpose: to_request drops the library's address headers whatever their case.
  auto response = server_->client()->Get("/whoami", {{"remote_addr", "203.0.113.9"}});
  ASSERT_TRUE(response);
  EXPECT_EQ(nlohmann::json::parse(response->body), (nlohmann::json{{"address", "127.0.0.1"}, {"forged", ""}}));
}

TEST_F(ServerTest, RangeHeadersDoNotCutApiAnswers) {
  // If the range were honoured, the answer would be a 206 with the first four bytes, which is no
  // JSON. The pre-routing handler clears the ranges before the library applies them.
  auto response = server_->client()->Get("/ping", {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(nlohmann::json::parse(response->body), (nlohmann::json{{"pong", true}}));
}

// Holds a request inside its handler, calls stop(), and lets the request go only once the server
// reports that it is stopping. The request must then still get its 200, and stop() must return
// after it.
TEST(ServerLifecycle, StopLetsARequestInFlightFinish) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  Router router;
  router.add(Method::Get, "/slow", [&](const Request &) {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    // The wait gives up the mutex, so the test can set release. The 20 s bound lets the worker go
    // even if the test has failed before that.
    changed.wait_for(lock, 20s, [&] { return release; });
    return json_response(200, {{"finished", true}});
  });
  RunningServer server(router);
  auto client = server.client();
  auto in_flight = std::async(std::launch::async, [&] { return client->Get("/slow"); });
  {
    std::unique_lock lock(mutex);
    // Stopping before the handler has been entered would test a request that is still on its way,
    // not one in flight.
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return entered; }));
  }

  // stop() joins the serving thread, which waits for the held request, so calling it on this
  // thread would block before release is set.
  auto stopping = std::async(std::launch::async, [&] { server.server().stop(); });
  // running() turns false as soon as stop() has set its flag, well before the request ends. Polls
  // for up to 2000 * 10 ms, or 20 s.
  for (int i = 0; i < 2000 && server.server().running(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(server.server().running());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();

  ASSERT_EQ(in_flight.wait_for(20s), std::future_status::ready);
  auto response = in_flight.get();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  ASSERT_EQ(stopping.wait_for(20s), std::future_status::ready);

  // The listening socket is gone by now, so the client gets no answer at all rather than an error
  // status.
  auto refused = server.client()->Get("/slow");
  EXPECT_FALSE(refused);
}

TEST(ServerLifecycle, ASecondServerCannotTakeAPortInUse) {
  Router router;
  RunningServer first(router);
  Server second(router, {});
  // bind() sets SO_REUSEADDR but not SO_REUSEPORT, so the system refuses a port that another
  // socket listens on. The message is the system's own text for the errno of the failed bind.
  auto bound = second.bind("127.0.0.1", first.port());
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().message, "Address already in use");
}

// Each keep-alive connection holds its worker while it waits for the next
// request; the clients after the first few must still be answered.
TEST(ServerLifecycle, AnswersMoreKeptAliveClientsThanItKeepsWorkers) {
  Router router;
  router.add(Method::Get, "/ping", [](const Request &) { return json_response(200, {{"pong", true}}); });
  ServerConfig config;
  config.worker_threads = 2;
  // Far longer than the test runs, so no worker comes free by an idle connection timing out. With
  // two kept workers, the third client is served only if the pool starts another.
  config.keep_alive_timeout = std::chrono::seconds{60};
  RunningServer server(router, config);
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int i = 0; i < 24; ++i) {
    auto client = server.client();
    client->set_keep_alive(true);
    // A client left waiting for a worker fails after 5 s, not after the 60 s keep-alive.
    client->set_read_timeout(5, 0);
    auto answer = client->Get("/ping");
    ASSERT_TRUE(answer) << "client " << i << ": " << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    // Kept so the connection stays open and goes on holding its worker; destroying the client
    // would free it.
    clients.push_back(std::move(client));
  }
  // And every connection is still served on its second request.
  for (auto &client : clients) {
    auto again = client->Get("/ping");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
  }
}

// A raw connection to 127.0.0.1:port from the loopback address `source`
// (all of 127/8 is the machine itself), closed when it goes.
class RawConnection {
public:
  // Binds the source address before connecting, which makes the server see that address as the
  // peer; the port stays 0, so the system picks one. The steps stop at the first failure, leaving
  // connected() false and the descriptor for the destructor to close.
  RawConnection(const char *source, int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  RawConnection(const RawConnection &) = delete;
  RawConnection &operator=(const RawConnection &) = delete;

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL makes a send to a closed connection fail with an error; otherwise SIGPIPE would
  // end the whole test program.
  bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0; }
  // Everything until the server closes or `within` passes; nothing if the
  // server neither answered nor closed.
  struct Read {
    std::string bytes;
    bool closed = false;
  };
  Read read_until_closed(std::chrono::milliseconds within) {
    Read read;
    // Fixed once, so bytes that keep arriving don't prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return read;
      char buffer[4096];
      auto n = ::recv(fd_, buffer, sizeof buffer, 0);
      // 0 is an orderly close and a negative value an error such as a reset; both count as closed.
      if (n <= 0) {
        read.closed = true;
        return read;
      }
      read.bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }

private:
  int fd_;
  bool connected_ = false;
};

// A client that sends its head a byte at a time, each well within the read
// timeout, is cut off once the head's own time is up.
TEST(SlowClients, AHeadTrickledInIsCutOffAtTheHeadTimeout) {
  Router router;
  router.add(Method::Get, "/ping", [](const Request &) { return json_response(200, {{"pong", true}}); });
  ServerConfig config;
  config.head_timeout = 500ms;
  RunningServer server(router, config);

  RawConnection slow("127.0.0.1", server.port());
  ASSERT_TRUE(slow.connected());
  // Ends without the blank line that completes a head, so the server has nothing to answer however
  // long it reads.
  const std::string head = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(200, 'a');
  bool cut_off = false;
  // Without a head timeout this trickle would be waited for as long as it
  // lasts: 200 bytes at one per 50 ms is 10 s, twenty times the limit.
  for (char c : head) {
    if (!slow.send(std::string_view(&c, 1))) break;
    // The 50 ms read both paces the trickle and notices the close. With a 500 ms limit that should
    // come after about ten bytes.
    if (auto read = slow.read_until_closed(50ms); read.closed) {
      cut_off = true;
      break;
    }
  }
  EXPECT_TRUE(cut_off) << "the server kept reading a head that took 10 s";

  // Other clients are served meanwhile and after.
  auto client = server.client();
  auto answer = client->Get("/ping");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

// 300 connections from one address that send half a head and keep trickling
// take no more than their share of the workers: a request from another
// address is answered while they hang on, and one address's many parallel
// requests are all served while there is room.
TEST(SlowClients, ManySlowConnectionsFromOneAddressLeaveWorkersForOthers) {
  Router router;
  router.add(Method::Get, "/ping", [](const Request &) { return json_response(200, {{"pong", true}}); });
  ServerConfig config;
  // Long enough that only the share per address can free a worker while
  // the test runs.
  config.head_timeout = 120s;
  RunningServer server(router, config);

  // The app's own parallel requests, all from loopback, first.
  {
    std::vector<std::unique_ptr<RawConnection>> parallel;
    // 48 stays below the default share of 64 connections per address, so none may be refused. All
    // are opened before the first request is sent, so that they are held at the same time.
    for (int i = 0; i < 48; ++i) {
      parallel.push_back(std::make_unique<RawConnection>("127.0.0.1", server.port()));
      ASSERT_TRUE(parallel.back()->connected());
    }
    for (auto &c : parallel) c->send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    for (auto &c : parallel) EXPECT_NE(c->read_until_closed(10s).bytes.find("HTTP/1.1 200"), std::string::npos);
  }

  std::vector<std::unique_ptr<RawConnection>> slow;
  // More than the default maximum of 256 workers, so without the share this address alone could
  // take them all. Connecting succeeds even for those refused later, because the kernel completes
  // the handshake before the server accepts.
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<RawConnection>("127.0.0.1", server.port()));
    ASSERT_TRUE(slow.back()->connected()) << "connection " << i;
    slow.back()->send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  // They keep each byte within the read timeout, as a slow attacker would.
  std::atomic<bool> done{false};
  // Sends one byte on each connection about once a second. The pause is cut into 100 ms steps so
  // that the thread ends soon after done is set; sends on connections already refused just fail.
  std::thread trickle([&] {
    while (!done) {
      for (auto &c : slow) c->send("X");
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
    }
  });

  // Another loopback address, so the server counts it apart from the 300.
  RawConnection other("127.0.0.2", server.port());
  ASSERT_TRUE(other.connected());
  other.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  // Without a share per address every worker would wait on a slow head,
  // for two minutes; the bound here is only so the test can end.
  auto read = other.read_until_closed(20s);
  done = true;
  // The thread uses the connections in slow, so it must end before they are destroyed.
  trickle.join();
  EXPECT_NE(read.bytes.find("HTTP/1.1 200"), std::string::npos) << read.bytes;

  // Past its share the slow address is told so rather than queued.
  RawConnection more("127.0.0.1", server.port());
  ASSERT_TRUE(more.connected());
  // Nothing is sent first: the refusal has to come on connecting, since a request would need a
  // worker to read it.
  auto refused = more.read_until_closed(10s);
  EXPECT_NE(refused.bytes.find("HTTP/1.1 503"), std::string::npos) << refused.bytes;
  EXPECT_NE(refused.bytes.find(std::string(texts::kTooManyConnections)), std::string::npos);
}

} // namespace
} // namespace plumdial::http
