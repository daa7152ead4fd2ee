#pragma once
// The check an address typed for the relay must pass: https anywhere, plain
// http only to this machine, so that nothing crosses a network in the clear.

#include <expected>
#include <string>
#include <string_view>

namespace trovik {

inline constexpr std::string_view kRelayAddressRefused =
    "the relay address must start with https:// (http:// only on this machine)";

enum class RelayAddressVerdict { stop, refused, accepted };

struct RelayAddressCheck {
  RelayAddressVerdict verdict = RelayAddressVerdict::stop;
  std::string address;  // trimmed, without trailing "/"; set when accepted
};

// Trims white space, removes every trailing "/", then checks the rest. A text
// that is left empty means "no relay". Refused besides a scheme or host that
// does not fit: whatever could make a phone's browser read another host or
// port than this program (a backslash, white space or control characters
// anywhere, bytes outside ASCII, a host that is not a plain name or IP
// literal, a user part, a query or a fragment). The path's dot segments are
// left as they are.
[[nodiscard]] RelayAddressCheck check_relay_address(std::string_view typed);

// "localhost" in any case, a dotted-decimal IPv4 address of four numbers
// whose first is 127, or an IPv6 address equal to ::1.
[[nodiscard]] bool names_this_machine(std::string_view host);

// The host of an "http://" or "https://" address: the authority without a
// port, and without the brackets of an IPv6 address.
[[nodiscard]] std::string_view address_host(std::string_view address);

// Where a WebSocket URL ("ws://" or "wss://") connects.
struct RelayEndpoint {
  bool tls = false;
  std::string host;         // without IPv6 brackets
  std::string port;         // 443 or 80 unless the URL gives one
  std::string host_header;  // the authority as written
  std::string target;       // path and query
};

[[nodiscard]] std::expected<RelayEndpoint, std::string> parse_endpoint(std::string_view url);

}  // namespace trovik
