#include "health/health.hpp"

#include <csignal>
#include <regex>

#include <gtest/gtest.h>

#include "testing/support.hpp"

namespace plumdial::health {
namespace {

using namespace std::chrono_literals;

TEST(Health, AnswersWhoIsListeningWhichVersionAndWhereMailGoes) {
  struct Case {
    MailDelivery mail;
    const char *expected;
  };
  for (const auto &[mail, expected] : {Case{MailDelivery::Outbox, "outbox"}, Case{MailDelivery::Relay, "relay"}}) {
    SCOPED_TRACE(expected);
    http::Router router;
    register_routes(router, "9.8.7", mail);
    plumdial::testing::RunningServer server(router);
    auto client = server.client();

    auto response = client->Get("/health");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(response->body),
              (nlohmann::json{{"status", "ok"}, {"service", "plumdial"}, {"version", "9.8.7"}, {"mail", expected}}));

    auto head = client->Head("/health");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
  }
}

// The real binary: whether it relays follows from its mail options alone. The
// relay address is never dialled here; mail would only go out on a sign-up or
// a reset request.
TEST(Health, TheServiceReportsARelayOnlyWhenOneIsConfigured) {
  struct Case {
    std::vector<std::string> mail_options;
    const char *expected;
  };
  const std::vector<Case> cases{
      {{}, "outbox"},
      {{"--smtp-url", "smtps://127.0.0.1:9"}, "relay"},
  };
  for (const auto &[mail_options, expected] : cases) {
    SCOPED_TRACE(expected);
    plumdial::testing::TempDir temp;
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data", (temp.path() / "data").string()};
    args.insert(args.end(), mail_options.begin(), mail_options.end());
    plumdial::testing::ServiceProcess service(args);

    int port = -1;
    while (auto line = service.read_line(20s)) {
      std::smatch match;
      if (std::regex_match(*line, match, std::regex(R"(plumdial-service listening on http://127\.0\.0\.1:(\d+))"))) {
        port = std::stoi(match[1]);
        break;
      }
    }
    ASSERT_GT(port, 0) << "the service never reported its port";

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto response = client.Get("/health");
    ASSERT_TRUE(response);
    EXPECT_EQ(nlohmann::json::parse(response->body).value("mail", ""), expected);

    service.send_signal(SIGTERM);
    EXPECT_EQ(service.wait_exit(20s), 0);
  }
}

} // namespace
} // namespace plumdial::health
