// The relay link over TLS: the test makes its own authority and trusts it
// through SSL_CERT_FILE, set before any link thread starts.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "core/base/base64.h"
#include "tests/src/link/link_rig.h"
#include "tests/support/test_relay_tls.h"

namespace trovik {
namespace {

using testing::kWait;
using testing::LinkRig;
using testing::phone_command;
using testing::RelayTls;
using testing::sealed_cmd;
using testing::ServerCertificate;
using testing::TestAuthority;

class TrustedAuthority : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/trovik-link-tls-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    authority = std::make_unique<TestAuthority>("trovik test authority");
    authority->write_cert(folder_ / "ca.pem");
    ::setenv("SSL_CERT_FILE", (folder_ / "ca.pem").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  static inline std::unique_ptr<TestAuthority> authority;

 private:
  std::filesystem::path folder_;
};

const auto* const kTrusted = ::testing::AddGlobalTestEnvironment(new TrustedAuthority);

RelayTls serving(const ServerCertificate& cert) { return {cert.chain_pem, cert.key_pem}; }

TEST(LinkTls, ATrustedCertificateForTheAddressConnects) {
  LinkRig rig(serving(TrustedAuthority::authority->issue({"localhost"}, {"127.0.0.1"})));
  ASSERT_TRUE(rig.relay.address().starts_with("https://127.0.0.1:"));
  rig.start();
  rig.link->publish_state(R"({"agents":[]})");
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  ASSERT_TRUE(rig.relay.wait_for_text(kWait));
  EXPECT_EQ(rig.states(), std::vector<std::string>{R"({"agents":[]})"});
}

struct Refusal {
  const char* what;
  std::function<ServerCertificate()> cert;
  const char* reason;
};

TEST(LinkTls, CertificatesThatDoNotVerifyAreRefusedAndRetried) {
  const Refusal cases[] = {
      {"another authority",
       [] { return TestAuthority("someone else").issue({"localhost"}, {"127.0.0.1"}); },
       "self-signed certificate in certificate chain"},
      {"another host", [] { return TrustedAuthority::authority->issue({"relay.example"}, {"127.0.0.2"}); },
       "IP address mismatch"},
  };
  for (const auto& c : cases) {
    LinkRig rig(serving(c.cert()));
    rig.start();
    const std::string expected =
        std::string("link down: the certificate of 127.0.0.1 was not accepted: ") + c.reason;
    ASSERT_TRUE(rig.wait_for_status(expected, 2)) << c.what << ": " << ::testing::PrintToString(rig.statuses());
    EXPECT_EQ(rig.count_status("link: connected"), 0u) << c.what;
    EXPECT_TRUE(rig.relay.connections().empty()) << c.what;
  }
}

// Over TLS too, a frame over the cap ends the session with a status that
// names the cap, also from a relay that never reads and keeps sending; the
// link connects again.
TEST(LinkTls, AFrameOverTheCapIsToldAndTheLinkConnectsAgain) {
  for (const bool flood : {false, true}) {
    SCOPED_TRACE(flood ? "flooded" : "sent once");
    LinkRig rig(serving(TrustedAuthority::authority->issue({"localhost"}, {"127.0.0.1"})));
    rig.start();
    ASSERT_TRUE(rig.wait_for_status("link: connected"));
    std::string frame(LinkTimings{}.max_frame + 1, 'x');
    if (flood) {
      rig.relay.set_reading(false);
      ASSERT_TRUE(rig.relay.flood(std::move(frame)));
    } else {
      ASSERT_TRUE(rig.relay.send(std::move(frame)));
    }
    const std::string why = "link: reconnecting (a message from the relay was over 256 KiB)";
    ASSERT_TRUE(rig.wait_for_status(why));
    rig.relay.set_reading(true);
    ASSERT_TRUE(rig.wait_for_status("link: connected", 2));
    EXPECT_EQ(rig.statuses(), (std::vector<std::string>{"link: connected", why, "link: connected"}));
  }
}

// The key stays out of every text the link shows, whatever goes wrong.
TEST(LinkTls, TheKeyNeverAppearsInAStatus) {
  LinkRig rig(serving(TestAuthority("someone else").issue({}, {"127.0.0.1"})));
  rig.start();
  ASSERT_TRUE(rig.wait_for([&] { return rig.count_status_prefix("link down: ") >= 1; }));

  LinkRig plain;
  plain.start();
  ASSERT_TRUE(plain.wait_for_status("link: connected"));
  LinkKey other = plain.pair.key;
  other[0] ^= 1;
  ASSERT_TRUE(plain.relay.send(sealed_cmd(other, phone_command({{"type", "seen"}}, "phone-session", 1))));
  ASSERT_TRUE(plain.relay.send(sealed_cmd(plain.pair.key, std::string("{\"sid\":"))));
  ASSERT_TRUE(plain.relay.send(R"({"t":"error","error":"bad auth"})"));
  ASSERT_TRUE(plain.wait_for_status("link: bad auth"));
  ASSERT_TRUE(plain.relay.drop());
  ASSERT_TRUE(plain.wait_for_status("link: connected", 2));

  std::string hex;
  for (auto b : rig.pair.key) hex += fmt::format("{:02x}", b);
  const std::string b64 = base64url_encode(rig.pair.key);
  std::vector<std::string> all = rig.statuses();
  for (const auto& s : plain.statuses()) all.push_back(s);
  EXPECT_GE(all.size(), 5u);
  for (const auto& s : all) {
    EXPECT_EQ(s.find(b64.substr(0, 12)), std::string::npos) << s;
    EXPECT_EQ(s.find(hex.substr(0, 12)), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace trovik
