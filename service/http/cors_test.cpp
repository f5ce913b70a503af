/*
 * Checks two string functions against tables of inputs: how an origin is put into its canonical
 * form or turned down, and which Host headers count as loopback. Each test walks its rows and
 * streams the input into the failure message, so a broken row names itself. OriginPolicy isn't
 * exercised here.
 */
#include "http/cors.hpp"

#include <gtest/gtest.h>

namespace plumdial::http::cors {
namespace {

TEST(Origins, NormalisesWhatBrowsersSendAndRejectsTheRest) {
  struct Row {
    std::string_view input;
    std::optional<std::string> expected;
  };
  // One trailing slash is enough for nullopt, and so is the word "null", which browsers send for
  // an opaque origin.
  const Row rows[] = {
      {"http://localhost:3000", "http://localhost:3000"},
      {"HTTP://LocalHost:3000", "http://localhost:3000"},
      {"app://localhost", "app://localhost"},
      {"http://[::1]:5173", "http://[::1]:5173"},
      {"http://localhost:3000/", std::nullopt},
      {"http://localhost:3000/path", std::nullopt},
      {"http://user@localhost", std::nullopt},
      {"localhost:3000", std::nullopt},
      {"*", std::nullopt},
      {"null", std::nullopt},
      {"http://", std::nullopt},
      {"1http://x", std::nullopt},
      {"http://exa mple.com", std::nullopt},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(normalize_origin(row.input), row.expected) << row.input;
  }
}

TEST(Origins, HostHeaderCheckAcceptsOnlyLoopbackNames) {
  struct Row {
    std::string_view host;
    bool loopback;
  };
  // "localhost.evil.example" begins with a loopback name but ends elsewhere, so a prefix
  // comparison would fail on it. "[::1" lacks its closing bracket and must not pass as ::1.
  const Row rows[] = {
      {"127.0.0.1:47821", true},
      {"127.0.0.1", true},
      {"127.1.2.3:80", true},
      {"localhost:47821", true},
      {"LOCALHOST", true},
      {"app.localhost:5173", true},
      {"[::1]:47821", true},
      {"[::1]", true},
      {"evil.example:47821", false},
      {"localhost.evil.example", false},
      {"10.0.0.1:47821", false},
      {"[::2]:1", false},
      {"[::1", false},
      {"", false},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(is_loopback_host_header(row.host), row.loopback) << row.host;
  }
}

} // namespace
} // namespace plumdial::http::cors
