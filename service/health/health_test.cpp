#include "health/health.hpp"

#include <gtest/gtest.h>

#include "testing/support.hpp"

namespace plumdial::health {
namespace {

TEST(Health, AnswersWhoIsListeningAndWhichVersion) {
  http::Router router;
  register_routes(router, "9.8.7");
  plumdial::testing::RunningServer server(router);
  auto client = server.client();

  auto response = client->Get("/health");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(response->body),
            (nlohmann::json{{"status", "ok"}, {"service", "plumdial"}, {"version", "9.8.7"}}));

  auto head = client->Head("/health");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
}

} // namespace
} // namespace plumdial::health
