#pragma once
// Helpers shared by the relay link tests: a fixed pairing and a phone's
// sealed commands.

#include <cstdint>
#include <string>

#include "core/base/json.h"
#include "src/link/link_pair.h"
#include "src/link/seal.h"

namespace trovik::testing {

// The tests' "now", in Unix milliseconds.
inline constexpr std::uint64_t kNow = 1'700'000'000'000;

inline LinkPair test_pair() {
  LinkPair p{"p00112233445566778899aabbccddeeff", {}};
  for (std::size_t i = 0; i < p.key.size(); ++i) p.key[i] = static_cast<std::uint8_t>(0xa0 + i);
  return p;
}

// A phone command with its replay members.
inline Json phone_command(Json body, const std::string& sid, std::uint64_t n, std::uint64_t ts = now_ms()) {
  body["sid"] = sid;
  body["n"] = n;
  body["ts"] = ts;
  return body;
}

// The relay's "cmd" message carrying the text sealed with the key.
inline std::string sealed_cmd(const LinkKey& key, const std::string& plain) {
  auto ct = seal_payload(key, std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
  return dump_json(Json{{"ct", ct.value()}, {"t", "cmd"}});
}

inline std::string sealed_cmd(const LinkKey& key, const Json& command) { return sealed_cmd(key, dump_json(command)); }

// The inbox text inside a "state" message, or "" when it does not open.
inline std::string opened_state(const LinkKey& key, const std::string& message) {
  const auto doc = parse_json(message);
  if (!doc || !json_string(*doc, "ct")) return {};
  auto plain = open_message(key, *json_string(*doc, "ct"));
  return plain ? *plain : std::string();
}

}  // namespace trovik::testing
