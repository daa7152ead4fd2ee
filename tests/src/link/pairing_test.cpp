#include <gtest/gtest.h>

#include <set>

#include "core/base/base64.h"
#include "src/link/pairing.h"
#include "src/link/relay_address.h"

namespace trovik {
namespace {

LinkPair sample_pair() {
  LinkPair p{"p0123456789abcdef0123456789abcdef", {}};
  for (std::size_t i = 0; i < p.key.size(); ++i) p.key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return p;
}

struct AddressCase {
  std::string typed;
  RelayAddressVerdict verdict;
  std::string address;
};

TEST(RelayAddress, TrimsThenAcceptsHttpsAnywhereAndHttpOnlyHere) {
  using enum RelayAddressVerdict;
  const AddressCase cases[] = {
      {"  https://relay.example.com//  ", accepted, "https://relay.example.com"},
      {"\u00a0https://r.example/base/\t", accepted, "https://r.example/base"},
      {"", stop, ""},
      {"   ", stop, ""},
      {"///", stop, ""},
      {" / / ", refused, ""},
      {"HTTPS://relay.example", refused, ""},
      {"Https://relay.example", refused, ""},
      {"wss://relay.example", refused, ""},
      {"relay.example", refused, ""},
      {"http://localhost", accepted, "http://localhost"},
      {"http://LocalHost:8080/relay/", accepted, "http://LocalHost:8080/relay"},
      {"http://127.0.0.1", accepted, "http://127.0.0.1"},
      {"http://127.255.3.4:9000", accepted, "http://127.255.3.4:9000"},
      {"http://[::1]", accepted, "http://[::1]"},
      {"http://[::1]:8443/x", accepted, "http://[::1]:8443/x"},
      {"http://[0:0:0:0:0:0:0:1]:80", accepted, "http://[0:0:0:0:0:0:0:1]:80"},
      {"http://", refused, ""},
      {"http://127.1", refused, ""},
      {"http://0.0.0.0", refused, ""},
      {"http://128.0.0.1", refused, ""},
      {"http://127.0.0.256", refused, ""},
      {"http://127.0.0.01", refused, ""},
      {"http://127.0.0.1.5", refused, ""},
      {"http://localhost.example.com", refused, ""},
      {"http://evil.example@127.0.0.1", refused, ""},
      {"http://127.0.0.1@evil.example", refused, ""},
      // A user part would make the pairing link, key and all, name another host.
      {"http://localhost:1@evil.example", refused, ""},
      {"http://127.0.0.1:80@evil.example/", refused, ""},
      {"http://[::1]@evil.example", refused, ""},
      {"https://user@relay.example", refused, ""},
      {"https://relay.example:443@evil.example/x", refused, ""},
      {"https://relay.example/a@b", accepted, "https://relay.example/a@b"},
      {"http://[::2]", refused, ""},
      {"http://relay.example", refused, ""},
  };
  for (const auto& c : cases) {
    const RelayAddressCheck got = check_relay_address(c.typed);
    EXPECT_EQ(got.verdict, c.verdict) << c.typed;
    EXPECT_EQ(got.address, c.address) << c.typed;
  }
  // "https://" loses its slashes and is then no https address at all.
  EXPECT_EQ(check_relay_address("https://").verdict, RelayAddressVerdict::refused);
}

// A phone's browser opens the pairing link, key and all, on the host it reads
// in the address; that must be the host the link connects to. Anything a
// browser reads another way, or that does not name one host plainly, is refused.
TEST(RelayAddress, OnlyAddressesABrowserReadsTheSameWayAreAccepted) {
  using enum RelayAddressVerdict;
  const AddressCase cases[] = {
      {"https://relay.example", accepted, "https://relay.example"},
      {"https://relay.example:8443/base/path", accepted, "https://relay.example:8443/base/path"},
      {"https://Relay-1.Example.COM/a_b/c-d/~e/%41", accepted, "https://Relay-1.Example.COM/a_b/c-d/~e/%41"},
      {"https://203.0.113.7:443", accepted, "https://203.0.113.7:443"},
      {"https://[2001:db8::1]:8443/x", accepted, "https://[2001:db8::1]:8443/x"},
      {"http://127.0.0.1:8080/relay", accepted, "http://127.0.0.1:8080/relay"},
      {"http://[::1]:8080", accepted, "http://[::1]:8080"},
      {"http://localhost:9000/x", accepted, "http://localhost:9000/x"},
      // A browser reads a backslash as "/": the page would load from evil.example.
      {"https://evil.example\\relay.example", refused, ""},
      {"https://relay.example\\", refused, ""},
      {"https://relay.example/a\\b", refused, ""},
      {"http://127.0.0.1\\@evil.example", refused, ""},
      // Browsers drop tabs and line breaks: relay.example<TAB>.evil is relay.example.evil.
      {"https://relay.example\t.evil", refused, ""},
      {"https://relay.example\n.evil", refused, ""},
      {"https://relay.example\r.evil/x", refused, ""},
      {"https://relay.example/a b", refused, ""},
      {"https://relay.example/a\u00a0b", refused, ""},
      {"https://relay.example/\u2028x", refused, ""},
      {"https://relay.example/\x01", refused, ""},
      {"https://relay.example/\x7f", refused, ""},
      {"https://relay.example/\u0085x", refused, ""},
      {"https://relay.example\u202e/x", refused, ""},
      {"https://r\u00e9lay.example", refused, ""},
      {"https://relay\uff0eexample", refused, ""},
      // Percent escapes in the host are decoded by a browser.
      {"https://relay.example%2Fevil.example", refused, ""},
      {"https://evil%2eexample", refused, ""},
      {"https://%65vil.example", refused, ""},
      {"https://[::1%25eth0]", refused, ""},
      // A user part, a query or a fragment.
      {"https://user@relay.example", refused, ""},
      {"https://user:pass@relay.example", refused, ""},
      {"https://relay.example?x=1", refused, ""},
      {"https://relay.example/base?x=1", refused, ""},
      {"https://relay.example#frag", refused, ""},
      {"https://relay.example/a@b?c=d@e#f@g", refused, ""},
      {"https://relay.example#@evil.example", refused, ""},
      // Hosts that are neither a plain name nor an IP literal.
      {"https:///relay.example", refused, ""},
      {"https://:443", refused, ""},
      {"https://relay..example", refused, ""},
      {"https://.relay.example", refused, ""},
      {"https://relay.example.:443", refused, ""},
      {"https://-relay.example", refused, ""},
      {"https://relay-.example", refused, ""},
      {"https://relay.ex*ample", refused, ""},
      {"https://relay.example:", refused, ""},
      {"https://relay.example:0", refused, ""},
      {"https://relay.example:65536", refused, ""},
      {"https://relay.example:8a", refused, ""},
      {"https://relay.example:443:1", refused, ""},
      {"https://" + std::string(64, 'a') + ".example", refused, ""},
      {"https://" + std::string(63, 'a') + ".example", accepted, "https://" + std::string(63, 'a') + ".example"},
      // A browser reads a host ending in a number as an IPv4 address.
      {"https://127.1", refused, ""},
      {"https://0x7f.0.0.1", refused, ""},
      {"https://relay.0x1f", refused, ""},
      {"https://1.2.3.4.5", refused, ""},
      {"https://010.0.0.1", refused, ""},
      {"https://[::1", refused, ""},
      {"http://[::1", refused, ""},
      {"https://[::1]x", refused, ""},
      {"https://[relay.example]", refused, ""},
      {"https://[]", refused, ""},
  };
  for (const auto& c : cases) {
    const RelayAddressCheck got = check_relay_address(c.typed);
    EXPECT_EQ(got.verdict, c.verdict) << c.typed;
    EXPECT_EQ(got.address, c.address) << c.typed;
  }
}

TEST(RelayAddress, HostOfAnAddress) {
  EXPECT_EQ(address_host("http://a.example:80/x?y#z"), "a.example");
  EXPECT_EQ(address_host("http://[::1]:80/x"), "::1");
  EXPECT_EQ(address_host("http://[::1"), "::1");
  EXPECT_EQ(address_host("http://h?q"), "h");
  EXPECT_EQ(address_host("http://"), "");
}

TEST(Pairing, LinkHasOneSlashBeforeTheFragment) {
  const LinkPair p = sample_pair();
  const std::string key = base64url_encode(p.key);
  EXPECT_EQ(key.size(), 43u);
  EXPECT_EQ(key.find('='), std::string::npos);
  EXPECT_EQ(pairing_link(p, "https://relay.example///"), "https://relay.example/#" + p.pair + "." + key);
  EXPECT_EQ(pairing_link(p, "http://127.0.0.1:9/base"), "http://127.0.0.1:9/base/#" + p.pair + "." + key);
}

TEST(Pairing, FreshPairingsAreRandomUuidsAndKeys) {
  std::set<std::string> pairs;
  std::set<LinkKey> keys;
  for (int i = 0; i < 50; ++i) {
    auto p = new_link_pair();
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->pair.size(), 33u);
    EXPECT_EQ(p->pair[0], 'p');
    EXPECT_EQ(p->pair.find_first_not_of("0123456789abcdef", 1), std::string::npos) << p->pair;
    EXPECT_EQ(p->pair[13], '4') << "version nibble: " << p->pair;
    EXPECT_NE(std::string("89ab").find(p->pair[17]), std::string::npos) << "variant: " << p->pair;
    pairs.insert(p->pair);
    keys.insert(p->key);
  }
  EXPECT_EQ(pairs.size(), 50u);
  EXPECT_EQ(keys.size(), 50u);
}

TEST(Pairing, EndpointSchemesPathAndAuth) {
  const LinkPair p = sample_pair();
  const std::string auth = relay_auth(p.key);
  EXPECT_EQ(auth.size(), 43u);
  EXPECT_EQ(auth.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(auth, base64url_encode(p.key).substr(0, 43));
  LinkPair other = p;
  other.key[0] ^= 1;
  EXPECT_NE(relay_auth(other.key), auth);

  const std::string query = "/ws/desktop?pair=" + p.pair + "&auth=" + auth + "&register=1";
  EXPECT_EQ(relay_endpoint("https://relay.example/", p), "wss://relay.example" + query);
  EXPECT_EQ(relay_endpoint("http://127.0.0.1:8080//", p), "ws://127.0.0.1:8080" + query);
  EXPECT_EQ(relay_endpoint("https://relay.example/base", p), "wss://relay.example/base" + query);
}

TEST(Pairing, EndpointsParseIntoWhereToConnect) {
  auto e = parse_endpoint("wss://relay.example/base/ws/desktop?pair=p&auth=a&register=1");
  ASSERT_TRUE(e) << e.error();
  EXPECT_TRUE(e->tls);
  EXPECT_EQ(e->host, "relay.example");
  EXPECT_EQ(e->port, "443");
  EXPECT_EQ(e->host_header, "relay.example");
  EXPECT_EQ(e->target, "/base/ws/desktop?pair=p&auth=a&register=1");

  e = parse_endpoint("ws://[::1]:8080/ws/desktop?x=1");
  ASSERT_TRUE(e) << e.error();
  EXPECT_FALSE(e->tls);
  EXPECT_EQ(e->host, "::1");
  EXPECT_EQ(e->port, "8080");
  EXPECT_EQ(e->host_header, "[::1]:8080");

  e = parse_endpoint("ws://127.0.0.1#frag/ws/desktop");
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->port, "80");
  EXPECT_EQ(e->target, "/");

  for (const char* bad : {"http://x/ws", "wss:///ws/desktop", "ws://h:0/", "ws://h:65536/", "ws://h:/",
                          "ws://h:8a/", "ws://[::1/", "ws://[::1]x/"}) {
    EXPECT_FALSE(parse_endpoint(bad)) << bad;
  }
}

}  // namespace
}  // namespace trovik
