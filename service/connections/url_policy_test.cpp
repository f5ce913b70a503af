#include "connections/url_policy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace plumdial::connections {
namespace {

// What the account form takes as a server address, and the URL kept: the
// host checked is the host libcurl connects to.
TEST(ServerUrl, AcceptsHttpsAnywhereAndPlainHttpOnlyToThisMachine) {
  struct Row {
    std::string given;
    std::optional<UrlProblem> problem; // none: accepted, as `kept`
    std::string kept;
  };
  const Row rows[] = {
      {"https://caldav.example.com/dav/", {}, "https://caldav.example.com/dav/"},
      {"https://caldav.example.com", {}, "https://caldav.example.com/"},
      {"HTTPS://CalDav.Example.com:8443/x#frag", {}, "https://CalDav.Example.com:8443/x"},
      {"http://localhost:5232/", {}, "http://localhost:5232/"},
      {"HTTP://LOCALHOST:5232/", {}, "http://LOCALHOST:5232/"},
      {"http://127.0.0.1:5232/", {}, "http://127.0.0.1:5232/"},
      {"http://127.1:5232/", {}, "http://127.0.0.1:5232/"},
      {"http://[::1]:5232/", {}, "http://[::1]:5232/"},
      {"http://[0:0::1]/", {}, "http://[::1]/"},
      {"http://[::ffff:127.0.0.1]/", {}, "http://[::ffff:127.0.0.1]/"},
      {"https://[2001:db8::1]:8443/", {}, "https://[2001:db8::1]:8443/"},
      // Percent-encoding in a host: read as libcurl connects.
      {"http://%6c%6fcalhost:5232/", {}, "http://localhost:5232/"},
      {"http://%65vil.example/", UrlProblem::PlainHttp, ""},
      // A login inside the address, and the host a reader sees isn't the one.
      {"http://localhost:1@evil.example/", UrlProblem::Login, ""},
      {"https://user:secret@caldav.example.com/", UrlProblem::Login, ""},
      {"https://:secret@caldav.example.com/", UrlProblem::Login, ""},
      {"https://;auth=x@caldav.example.com/", UrlProblem::Login, ""},
      {"http://caldav.example.com/", UrlProblem::PlainHttp, ""},
      {"http://localhost.evil.example/", UrlProblem::PlainHttp, ""},
      {"http://127.0.0.1.nip.io/", UrlProblem::PlainHttp, ""},
      {"http://[::2]/", UrlProblem::PlainHttp, ""},
      {"http://10.0.0.5:5232/", UrlProblem::PlainHttp, ""},
      {"https://caldav.example.com:0/", UrlProblem::Unreadable, ""},
      {"https://caldav.example.com:65536/", UrlProblem::Unreadable, ""},
      {"ftp://caldav.example.com/", UrlProblem::Unreadable, ""},
      {"file:///etc/passwd", UrlProblem::Unreadable, ""},
      {"caldav.example.com", UrlProblem::Unreadable, ""},
      {"https://cal dav.example.com/", UrlProblem::Unreadable, ""},
      {"https://", UrlProblem::Unreadable, ""},
      {"https://caldav.example.com/" + std::string(2048, 'a'), UrlProblem::Unreadable, ""},
  };
  for (const auto &row : rows) {
    auto checked = check_server_url(row.given);
    if (row.problem) {
      ASSERT_TRUE(std::holds_alternative<UrlProblem>(checked)) << row.given;
      EXPECT_EQ(std::get<UrlProblem>(checked), *row.problem) << row.given;
    } else {
      ASSERT_TRUE(std::holds_alternative<CheckedUrl>(checked)) << row.given;
      EXPECT_EQ(std::get<CheckedUrl>(checked).url, row.kept) << row.given;
    }
  }
}

TEST(ServerUrl, OriginsNameSchemeLowerCaseHostAndPort) {
  EXPECT_EQ(origin_of("HTTPS://CalDav.Example.com/x"), (Origin{"https", "caldav.example.com", 443}));
  EXPECT_EQ(origin_of("http://localhost/"), (Origin{"http", "localhost", 80}));
  EXPECT_EQ(origin_of("http://[::1]:5232/a"), (Origin{"http", "[::1]", 5232}));
  EXPECT_FALSE(origin_of("/relative/path"));
}

// Hrefs and redirects from the server: only within the origins settled.
TEST(Destinations, KeepRequestsOnTheSettledOrigins) {
  Destinations own(origin_of("https://dav.example.com/"));
  struct Row {
    std::string url;
    bool allowed;
  };
  for (const Row &row : std::initializer_list<Row>{
           {"https://dav.example.com/u/cal/", true},
           {"https://DAV.example.com:443/u/", true},
           {"https://dav.example.com:8443/u/", false},
           {"http://dav.example.com/u/", false},
           {"https://evil.example/u/", false},
           {"https://p07-caldav.icloud.com/1/calendars/", false},
           {"http://127.0.0.1:6379/", false},
           {"not a url", false},
       }) {
    EXPECT_EQ(own.allows(row.url), row.allowed) << row.url;
  }
  own.settle("https://calendars.example.net/home/");
  EXPECT_TRUE(own.allows("https://calendars.example.net/other/"));
  EXPECT_FALSE(own.may_redirect("https://dav.example.com/a", "https://evil.example/a"));
  EXPECT_TRUE(own.may_redirect("https://dav.example.com/a", "https://calendars.example.net/b"));

  Destinations icloud(origin_of("https://caldav.icloud.com/"));
  EXPECT_TRUE(icloud.allows("https://p07-caldav.icloud.com/1/calendars/"));
  EXPECT_TRUE(icloud.allows("https://p123-caldav.icloud.com:443/1/"));
  EXPECT_FALSE(icloud.allows("https://p07-caldav.icloud.com:8443/1/"));
  EXPECT_FALSE(icloud.allows("https://px-caldav.icloud.com/1/"));
  EXPECT_FALSE(icloud.allows("https://p07-caldav.icloud.com.evil.example/1/"));
  EXPECT_FALSE(icloud.allows("https://evil.example/p07-caldav.icloud.com/"));

  // Plain http on this machine may move between its own paths, not out.
  Destinations local(origin_of("http://localhost:5232/"));
  EXPECT_TRUE(local.may_redirect("http://localhost:5232/.well-known/caldav", "http://localhost:5232/"));
  EXPECT_FALSE(local.may_redirect("http://localhost:5232/", "http://localhost:5233/"));

  Destinations nowhere(std::nullopt);
  EXPECT_FALSE(nowhere.allows("https://dav.example.com/"));
}

TEST(Destinations, DiscoveryMovesOnlyWhereTheUserCouldHaveSentUs) {
  Destinations own(origin_of("https://example.com/"));
  struct Row {
    std::string from, to;
    bool allowed;
  };
  for (const Row &row : std::initializer_list<Row>{
           {"https://example.com/.well-known/caldav", "https://caldav.example.com/dav/", true},
           {"https://example.com/.well-known/caldav", "http://caldav.example.com/dav/", false},
           {"https://example.com/.well-known/caldav", "http://127.0.0.1:5232/", false},
           {"https://example.com/.well-known/caldav", "https://127.0.0.1:5232/", false},
           {"https://example.com/.well-known/caldav", "https://[::1]:5232/", false},
           {"https://example.com/.well-known/caldav", "https://user:pw@caldav.example.com/", false},
           {"http://localhost:5232/.well-known/caldav", "http://127.0.0.1:5232/dav/", true},
           {"http://localhost:5232/.well-known/caldav", "https://caldav.example.com/", true},
       }) {
    EXPECT_EQ(own.may_discover_at(row.from, row.to), row.allowed) << row.from << " → " << row.to;
  }
}

TEST(PrivateAddresses, NameThisMachineAndLocalNetworks) {
  struct Row {
    std::string address;
    bool refused;
  };
  for (const Row &row : std::initializer_list<Row>{
           {"127.0.0.1", true},
           {"127.255.0.9", true},
           {"10.1.2.3", true},
           {"172.16.0.1", true},
           {"172.31.255.255", true},
           {"172.32.0.1", false},
           {"192.168.1.1", true},
           {"169.254.169.254", true},
           {"100.64.0.1", true},
           {"0.0.0.0", true},
           {"224.0.0.1", true},
           {"8.8.8.8", false},
           {"17.253.144.10", false},
           {"::1", true},
           {"::", true},
           {"fe80::1", true},
           {"fd00::1", true},
           {"fc00::1", true},
           {"::ffff:127.0.0.1", true},
           {"::ffff:10.0.0.1", true},
           {"::ffff:8.8.8.8", false},
           {"64:ff9b::a9fe:a9fe", true},
           {"2001:4860:4860::8888", false},
           {"ff02::1", true},
       }) {
    sockaddr_storage storage{};
    if (row.address.find(':') != std::string::npos) {
      auto &v6 = reinterpret_cast<sockaddr_in6 &>(storage);
      v6.sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, row.address.c_str(), &v6.sin6_addr), 1) << row.address;
    } else {
      auto &v4 = reinterpret_cast<sockaddr_in &>(storage);
      v4.sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, row.address.c_str(), &v4.sin_addr), 1) << row.address;
    }
    EXPECT_EQ(is_private_address(reinterpret_cast<const sockaddr &>(storage)), row.refused) << row.address;
  }
}

} // namespace
} // namespace plumdial::connections
