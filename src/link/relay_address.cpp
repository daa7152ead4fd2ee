#include "src/link/relay_address.h"

#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/base/text.h"

namespace trovik {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Four numbers 0 to 255 separated by "."; no sign, no leading zero, nothing
// around them. Gives the first number. Shortened forms such as "127.1" are
// not the usual form.
std::optional<int> dotted_ipv4(std::string_view host) {
  int parts = 0;
  int first = -1;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    int value = 0;
    while (i < host.size() && is_ascii_digit(host[i]) && i - start < 3) value = value * 10 + (host[i++] - '0');
    const std::size_t len = i - start;
    if (len == 0 || value > 255 || (len > 1 && host[start] == '0')) return std::nullopt;
    if (parts == 0) first = value;
    ++parts;
    if (i == host.size()) break;
    if (host[i] != '.' || parts == 4) return std::nullopt;
    ++i;
  }
  if (parts != 4) return std::nullopt;
  return first;
}

bool is_loopback_ipv4(std::string_view host) { return dotted_ipv4(host) == 127; }

bool is_loopback_ipv6(std::string_view host) {
  boost::system::error_code ec;
  const auto addr = boost::asio::ip::make_address_v6(std::string(host), ec);
  return !ec && addr == boost::asio::ip::address_v6::loopback();
}

std::string_view authority_of(std::string_view address) {
  if (const auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  return address.substr(0, address.find_first_of("/?#"));
}

bool is_ipv6_literal(std::string_view host) {
  // A zone ("%eth0") is a percent escape a browser reads its own way.
  if (host.empty() || host.find('%') != std::string_view::npos) return false;
  boost::system::error_code ec;
  (void)boost::asio::ip::make_address_v6(std::string(host), ec);
  return !ec;
}

// Labels of letters, digits, "-" and "_", none empty, none longer than 63
// characters or beginning or ending with "-". A name whose last label is a
// number (decimal, or hexadecimal after "0x") is read by a browser as an
// IPv4 address in a form of its own, so it is no name.
bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::string_view last;
  for (std::size_t start = 0; start <= host.size();) {
    const std::size_t end = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    last = label;
    start = end + 1;
  }
  const auto all_of = [](std::string_view text, int (*is)(int)) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return is(static_cast<unsigned char>(c)) != 0; });
  };
  const bool hex = last.size() > 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
                   all_of(last.substr(2), ::isxdigit);
  return !all_of(last, ::isdigit) && !hex && !iequals_ascii(last, "0x");
}

// One to five digits, 1 to 65535.
bool is_port(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (!is_ascii_digit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// Whether a phone's browser and this program read the same host and port in
// the address: printable ASCII only (a browser drops tabs and line breaks,
// turns "\" into "/" and maps other characters), no user part, query or
// fragment, and a host that is a plain name or IP literal, without escapes,
// then an optional port. The path is not checked: a browser folds its "." and
// ".." segments, which can change the path it asks for, never the host.
bool reads_the_same_everywhere(std::string_view address) {
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '\\' || c == '?' || c == '#') return false;
  }
  if (address.find("://") == std::string_view::npos) return false;
  const std::string_view authority = authority_of(address);
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view rest;  // the port and its ":", if any
  if (starts_with(authority, "[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !is_ipv6_literal(authority.substr(1, close - 1))) return false;
    rest = authority.substr(close + 1);
  } else {
    const std::size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (!dotted_ipv4(host) && !is_host_name(host)) return false;
    rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
  }
  return rest.empty() || (rest.front() == ':' && is_port(rest.substr(1)));
}

}  // namespace

bool names_this_machine(std::string_view host) {
  return iequals_ascii(host, "localhost") || is_loopback_ipv4(host) || is_loopback_ipv6(host);
}

std::string_view address_host(std::string_view address) {
  std::string_view authority = authority_of(address);
  if (starts_with(authority, "[")) {
    authority.remove_prefix(1);
    return authority.substr(0, authority.find(']'));
  }
  return authority.substr(0, authority.find(':'));
}

RelayAddressCheck check_relay_address(std::string_view typed) {
  std::string_view text = trim(typed);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return {RelayAddressVerdict::stop, {}};
  // The pairing link carries the key to the host a browser reads in the
  // address: it must be the host the link connects to.
  const bool accepted = reads_the_same_everywhere(text) &&
                        (starts_with(text, "https://") ||
                         (starts_with(text, "http://") && names_this_machine(address_host(text))));
  if (!accepted) return {RelayAddressVerdict::refused, {}};
  return {RelayAddressVerdict::accepted, std::string(text)};
}

std::expected<RelayEndpoint, std::string> parse_endpoint(std::string_view url) {
  RelayEndpoint out;
  if (starts_with(url, "wss://")) {
    out.tls = true;
    out.port = "443";
    url.remove_prefix(6);
  } else if (starts_with(url, "ws://")) {
    out.port = "80";
    url.remove_prefix(5);
  } else {
    return std::unexpected(std::string("the relay address must start with https:// or http://"));
  }
  const std::size_t end = url.find_first_of("/?#");
  const std::string_view authority = url.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : url.substr(end);
  rest = rest.substr(0, rest.find('#'));  // a fragment is never sent
  out.host_header = std::string(authority);
  out.target = starts_with(rest, "/") ? std::string(rest) : "/" + std::string(rest);

  std::string_view port;
  if (starts_with(authority, "[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(std::string("the relay address has no closing \"]\""));
    out.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return std::unexpected(std::string("the relay address has a bad port"));
    if (!after.empty()) port = after.substr(1);
  } else {
    const std::size_t colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (out.host.empty()) return std::unexpected(std::string("the relay address names no host"));
  if (!port.empty() || authority.ends_with(':')) {
    unsigned value = 0;
    for (char c : port) {
      if (!is_ascii_digit(c) || (value = value * 10 + static_cast<unsigned>(c - '0')) > 65535) {
        return std::unexpected(std::string("the relay address has a bad port"));
      }
    }
    if (port.empty() || value == 0) return std::unexpected(std::string("the relay address has a bad port"));
    out.port = std::string(port);
  }
  return out;
}

}  // namespace trovik
