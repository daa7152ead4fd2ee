/*
 * Puts the platform's TCP calls behind the texts the phone server logs: bind_listener parses the
 * bind text before listening, reachable_address picks an address to show to phones, and recv_until
 * and send_all wrap the platform's bounded waits, turning a stop or a time-out into fixed
 * messages.
 */
#include "src/remote/net.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace trovik::net {

namespace {

// Splits "host:port" and "[v6]:port"; none when there is no port.
std::optional<std::pair<std::string, std::string>> split_host_port(std::string_view text) {
  // The last colon is the port's, so "[::1]:8080" splits into "::1" and "8080"; brackets are
  // removed only when both are there.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The port must be non-empty and all digits, so "host:" and "host:80a" give none.
  if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::pair{std::string(host), std::string(port)};
}

}  // namespace

std::expected<Listener, std::string> bind_listener(std::string_view bind_text) {
  const auto parts = split_host_port(bind_text);
  if (!parts) return std::unexpected(std::string("invalid socket address"));
  auto listener = platform::listen_tcp(parts->first, parts->second);
  if (!listener) return std::unexpected(std::move(listener.error().text));
  return std::move(*listener);
}

std::string reachable_address() {
  for (const char* probe : {"100.100.100.100", "8.8.8.8"}) {
    const auto local = platform::local_ipv4_toward(probe, 53);
    // A loopback or unspecified end is no use to a phone.
    if (local && !local->starts_with("127.") && *local != "0.0.0.0") return *local;
  }
  return "127.0.0.1";
}

std::string phone_url_host(const platform::SocketAddress& bound, std::string_view every_host) {
  return bound.kind() == platform::AddressKind::one ? bound.host() : std::string(every_host);
}

std::expected<std::size_t, std::string> recv_until(int fd, std::span<char> into, Clock::time_point deadline,
                                                   std::chrono::milliseconds max_wait, const StopSignal& stop) {
  // The wait ends at the earlier of the deadline and max_wait from now: with the deadline 5 s away
  // and max_wait 1 s it waits at most 1 s, and either limit yields the same time-out text.
  auto got = platform::receive_until(fd, into, std::min(deadline, Clock::now() + max_wait), stop);
  if (got) return *got;
  switch (got.error().kind) {
    case platform::IoErrorKind::cancelled: return std::unexpected(std::string("the server stopped"));
    case platform::IoErrorKind::timed_out: return std::unexpected(std::string("request took too long"));
    default: return std::unexpected(std::move(got.error().text));
  }
}

std::expected<void, std::string> send_all(int fd, std::span<const std::string_view> pieces, Clock::time_point deadline,
                                          const StopSignal& stop) {
  auto sent = platform::send_all_until(fd, pieces, deadline, stop);
  if (sent) return {};
  switch (sent.error().kind) {
    case platform::IoErrorKind::cancelled:
    // On sending, a stop and a time-out give the same text.
    case platform::IoErrorKind::timed_out: return std::unexpected(std::string("the answer took too long"));
    default: return std::unexpected(std::move(sent.error().text));
  }
}

}  // namespace trovik::net
