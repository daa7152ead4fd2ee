// The application's phone server: switching it on and off with its QR and
// setting, a bind that fails, a new server that serves the inbox at once, and
// what phones post carried out on the next frame. Reached on 127.0.0.1 only.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "src/shade/inbox_publish.h"
#include "src/shade/phone_step.h"
#include "src/shade/remote.h"
#include "tests/src/shade/app_rig.h"
#include "tests/src/shade/settings_env.h"

namespace trovik {
namespace {

using testing::AppRig;

// One request to 127.0.0.1; the whole answer's body.
std::string fetch(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t body = answer.find("\r\n\r\n");
  return body == std::string::npos ? "" : answer.substr(body + 4);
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
  std::string herd() { return fetch(port(), "GET /api/herd?t=" + rig.app.config.settings.token + " HTTP/1.1\r\n\r\n"); }
  void post(const std::string& path, const Json& body) {
    const std::string text = dump_json(body);
    (void)fetch(port(), "POST " + path + " HTTP/1.1\r\nX-Token: " + rig.app.config.settings.token +
                            "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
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
    std::vector<int> stalled;
    for (int i = 0; i < peers; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // The smallest receive window and small segments: the server can queue
      // only a few tens of kilobytes toward this peer.
      const int smallest = 1;
      const int segment = 536;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
      ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port());
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const std::string request = "GET /api/herd?t=" + rig.app.config.settings.token + " HTTP/1.1\r\n\r\n";
      ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
      ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
      stalled.push_back(fd);
    }
    for (const int fd : stalled) {  // every answer has begun, and none can be written whole
      pollfd p{fd, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 20000), 1);
    }
    // The disk's pace is not what is measured here.
    rig.app.config.troubles.shade_saves = Saves::held;

    const auto started = std::chrono::steady_clock::now();
    set_phone_server(rig.app, rig.host, false, 2.0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    EXPECT_FALSE(phone_address(rig.app));
    for (const int fd : stalled) ::close(fd);
    rig.app.config.troubles.shade_saves = Saves::allowed;
  }
}

}  // namespace
}  // namespace trovik
