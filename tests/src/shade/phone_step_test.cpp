// The application's phone server: switching it on and off with its QR and
// setting, a bind that fails, a new server that serves the inbox at once, the
// link that names where it listens, and what phones post carried out on the
// next frame. Reached on loopback only.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "src/platform/tcp.h"
#include "src/remote/net.h"
#include "src/shade/inbox_publish.h"
#include "src/shade/phone_step.h"
#include "src/shade/remote.h"
#include "tests/src/shade/app_rig.h"
#include "tests/src/shade/settings_env.h"
#include "tests/support/http_client.h"

namespace trovik {
namespace {

using namespace std::chrono_literals;
using testing::AppRig;
using testing::http_exchange;
using testing::http_get;
using testing::TestConnection;

// The answer's body; empty when no whole answer came.
std::string body_of(const std::optional<testing::TestResponse>& answer) { return answer ? answer->body : ""; }

// The status line of a GET of `url` ("http://host:port/path", the host a
// literal address), as a phone that opened the link would get it.
std::string status_of_get(const std::string& url) {
  const std::string rest = url.substr(url.find("://") + 3);
  const std::size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash), path = rest.substr(slash);
  const std::size_t colon = authority.rfind(':');
  std::string host = authority.substr(0, colon);
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  const auto port = static_cast<std::uint16_t>(std::stoi(authority.substr(colon + 1)));
  auto connection = TestConnection::to_address(host, port);
  if (!connection.connected()) return "not connected";
  if (!connection.send(http_get(path))) return "not sent";
  const std::string answer = connection.read_all().value_or("");
  return answer.substr(0, answer.find("\r\n"));
}

class PhoneStep : public testing::SettingsEnv {
 protected:
  void SetUp() override {
    SettingsEnv::SetUp();
    rig.use_demo_herd();
    rig.app.config.options.phone_bind = "127.0.0.1:0";
    rig.app.config.settings.token = "0123456789abcdef0123456789abcdef";
  }
  std::uint16_t port() const {
    const std::string url = *phone_address(rig.app);
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }
  std::string herd() {
    return body_of(http_exchange(port(), http_get("/api/herd?t=" + rig.app.config.settings.token)));
  }
  void post(const std::string& path, const Json& body) {
    const std::string token_header = "X-Token: " + rig.app.config.settings.token + "\r\n";
    (void)http_exchange(port(), testing::http_post(path, dump_json(body), token_header));
  }
  AppRig rig;
};

TEST_F(PhoneStep, OnServesTheInboxAtOnceOffForgetsIt) {
  set_phone_server(rig.app, rig.host, true, 1.0);
  ASSERT_TRUE(phone_address(rig.app));
  EXPECT_TRUE(phone_address(rig.app)->starts_with("http://"));
  EXPECT_TRUE(phone_address(rig.app)->ends_with(":" + std::to_string(port()) + "/?t=0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(rig.app.remote.qr);
  EXPECT_TRUE(rig.app.config.settings.phone);
  const auto doc = parse_json(herd());
  ASSERT_TRUE(doc) << "a new server serves the inbox at once";
  EXPECT_EQ((*doc)["agents"].size(), 4u);

  const std::string first = *phone_address(rig.app);
  set_phone_server(rig.app, rig.host, true, 2.0);
  EXPECT_EQ(phone_address(rig.app), first) << "switching on twice keeps the first server";

  rig.app.view.show_phone = true;
  set_phone_server(rig.app, rig.host, false, 3.0);
  EXPECT_FALSE(phone_address(rig.app));
  EXPECT_FALSE(rig.app.remote.qr);
  EXPECT_FALSE(rig.app.view.show_phone);
  EXPECT_FALSE(rig.app.config.settings.phone);
}

// The link phones get (printed, drawn as the QR, copied by COPY LINK: the
// one URL the server holds) names the address the server listens on, and
// opening it gets the page.
TEST_F(PhoneStep, TheLinkNamesTheAddressBound) {
  struct Case {
    std::string bind;
    std::vector<std::string> hosts;  // what the link may name
  };
  const Case cases[] = {{"127.0.0.1:0", {"127.0.0.1"}},
                        {"[::1]:0", {"[::1]"}},
                        {"localhost:0", {"127.0.0.1", "[::1]"}}};  // whichever it resolved to first
  const bool ipv6 = platform::listen_tcp("::1", "0").has_value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bind);
    if (c.bind.starts_with('[') && !ipv6) {
      std::printf("skipped %s: no IPv6 loopback here\n", c.bind.c_str());
      continue;
    }
    AppRig bar;
    bar.use_demo_herd();
    bar.app.config.options.phone_bind = c.bind;
    bar.app.config.settings.token = "0123456789abcdef0123456789abcdef";
    ::testing::internal::CaptureStdout();
    set_phone_server(bar.app, bar.host, true, 1.0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(phone_address(bar.app));
    const std::string url = *phone_address(bar.app);
    const std::string host = url.substr(7, url.rfind(':') - 7);
    EXPECT_TRUE(std::ranges::find(c.hosts, host) != c.hosts.end()) << url;
    EXPECT_EQ(printed, "phone: serving on " + bar.app.remote.phone->bound() + " \u2192 " + url + "\n");
    EXPECT_EQ(url, "http://" + bar.app.remote.phone->bound() + "/?t=0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(bar.app.remote.qr);
    EXPECT_EQ(status_of_get(url), "HTTP/1.1 200 OK");
  }
}

// A listener on every address keeps the reachable address in the link.
TEST(PhoneUrlHost, EveryAddressGivesTheReachableOne) {
  using platform::AddressKind;
  using platform::SocketAddress;
  struct Case {
    SocketAddress bound;
    std::string host;
  };
  const Case cases[] = {{{"0.0.0.0", 8080, AddressKind::every}, "192.0.2.7"},
                        {{"[::]", 8080, AddressKind::every}, "192.0.2.7"},
                        {{}, "192.0.2.7"},
                        {{"127.0.0.1", 8080, AddressKind::one}, "127.0.0.1"},
                        {{"100.101.102.103", 8080, AddressKind::one}, "100.101.102.103"},
                        {{"[fd7a:115c::1]", 8080, AddressKind::one}, "[fd7a:115c::1]"}};
  for (const Case& c : cases) EXPECT_EQ(net::phone_url_host(c.bound, "192.0.2.7"), c.host) << c.bound.to_string();
}

TEST_F(PhoneStep, AFailedBindIsANoteAndChangesNothing) {
  set_phone_server(rig.app, rig.host, true, 1.0);
  const std::string taken = "127.0.0.1:" + std::to_string(port());
  AppRig other;
  other.use_demo_herd();
  other.app.config.options.phone_bind = taken;
  set_phone_server(other.app, other.host, true, 1.0);
  EXPECT_FALSE(phone_address(other.app));
  EXPECT_FALSE(other.app.config.settings.phone);
  ASSERT_TRUE(other.app.herd.notice);
  EXPECT_TRUE(other.app.herd.notice->starts_with("phone server could not start on " + taken + ": "))
      << *other.app.herd.notice;
  EXPECT_TRUE(other.app.herd.notice->ends_with("(os error 98)")) << *other.app.herd.notice;
}

TEST_F(PhoneStep, PostsAreCarriedOutOnTheNextFrame) {
  set_phone_server(rig.app, rig.host, true, 1.0);
  const std::string ask = testing::ask_of(rig.agent("w2:p1").screen);
  post("/api/keys", {{"pane", "w2:p1"}, {"key", "1"}, {"ask", ask}});
  post("/api/keys", {{"pane", "w2:p1"}, {"key", "1"}, {"ask", "0000000000000000"}});  // another question: refused
  apply_phone_actions(rig.app, 1.5);
  ASSERT_EQ(rig.app.answers.pending.size(), 1u);
  EXPECT_EQ(rig.app.answers.pending[0].key, "1");
  publish_inbox(rig.app, 1.6);
  const auto doc = parse_json(herd());
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["agents"][0]["pending"]["key"], "1");

  post("/api/undo", {{"pane", "w2:p1"}});
  apply_phone_actions(rig.app, 2.0);
  EXPECT_TRUE(rig.app.answers.pending.empty());
  ASSERT_TRUE(rig.app.notes.phone);
  EXPECT_EQ(rig.app.notes.phone->text, "CODEX \u2190 1 \u00b7 Yes taken back, nothing sent");
  publish_inbox(rig.app, 2.3);
  const auto after = parse_json(herd());
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["agents"][0]["pending"], nullptr);
  EXPECT_EQ((*after)["last_note"]["text"], "CODEX \u2190 1 \u00b7 Yes taken back, nothing sent");
}

// Peers that asked for the inbox and never read it hold their answers in
// flight: switching off still hands the main thread back at once.
TEST_F(PhoneStep, SwitchingOffWaitsOnNoPeer) {
  for (const int peers : {5, 32}) {
    SCOPED_TRACE(std::to_string(peers) + " peers");
    set_phone_server(rig.app, rig.host, true, 1.0);
    ASSERT_TRUE(phone_address(rig.app));
    // Longer than the server can queue toward such a peer.
    rig.app.remote.phone->inbox().set(std::string(1 << 20, 'i'));
    std::vector<TestConnection> stalled;
    for (int i = 0; i < peers; ++i) {
      stalled.push_back(testing::stingy_connection(port()));
      ASSERT_TRUE(stalled.back().send(http_get("/api/herd?t=" + rig.app.config.settings.token)));
    }
    // Every answer has begun, and none can be written whole.
    for (TestConnection& c : stalled) ASSERT_TRUE(c.wait_readable(20s));
    // The disk's pace is not what is measured here.
    rig.app.config.troubles.shade_saves = Saves::held;

    const auto started = std::chrono::steady_clock::now();
    set_phone_server(rig.app, rig.host, false, 2.0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 50ms);
    EXPECT_FALSE(phone_address(rig.app));
    stalled.clear();
    rig.app.config.troubles.shade_saves = Saves::allowed;
  }
}

}  // namespace
}  // namespace trovik
