// test_relay: the test relay as a program, for end-to-end runs of the real
// executable. It serves plain WebSocket on 127.0.0.1, prints
// "RELAY=http://127.0.0.1:{port}" and then reads one command a line, answering
// each with one line:
//   connections     "connections {served} {open}"
//   state KEY       "state {inbox}": the newest state frame opened with the
//                   pairing key (unpadded base64url), or "state none"
//   notifies        "notifies {kind} {kind}...": the notifications received
//   cmd KEY JSON    seals JSON with the key and sends it as a phone's "cmd":
//                   "sent", or "no connection"
//   replay          the last "cmd" again: "sent", or "no connection"
//   drop            closes the newest connection: "dropped", or "no connection"
//   quit            stops (so does the end of input)

#include <algorithm>
#include <csignal>
#include <iostream>
#include <sstream>
#include <string>

#include "core/base/base64.h"
#include "core/base/json.h"
#include "src/link/seal.h"
#include "tests/support/test_relay.h"

namespace {

using trovik::Json;

std::optional<trovik::LinkKey> key_of(const std::string& text) {
  auto bytes = trovik::base64url_decode(text);
  trovik::LinkKey key;
  if (!bytes || bytes->size() != key.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::string newest_state(const trovik::testing::TestRelay& relay, const trovik::LinkKey& key) {
  const auto received = relay.received();
  for (auto it = received.rbegin(); it != received.rend(); ++it) {
    const auto doc = trovik::parse_json(it->data);
    if (!doc || !trovik::json_string(*doc, "ct") || *trovik::json_string(*doc, "t") != "state") continue;
    auto plain = trovik::open_message(key, *trovik::json_string(*doc, "ct"));
    if (plain) return *plain;
  }
  return "none";
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  trovik::testing::TestRelay relay;
  std::cout << "RELAY=" << relay.address() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "quit") break;
    if (command == "connections") {
      std::size_t open = 0;
      const auto all = relay.connections();
      for (const auto& c : all) open += c.open;
      std::cout << "connections " << all.size() << " " << open << std::endl;
    } else if (command == "state") {
      std::string key_text;
      in >> key_text;
      const auto key = key_of(key_text);
      std::cout << "state " << (key ? newest_state(relay, *key) : std::string("none")) << std::endl;
    } else if (command == "notifies") {
      std::string kinds;
      for (const auto& r : relay.received()) {
        const auto doc = trovik::parse_json(r.data);
        if (doc && trovik::json_string(*doc, "t") && *trovik::json_string(*doc, "t") == "notify") {
          kinds += " " + trovik::json_text(*doc, "kind").value_or(std::string());
        }
      }
      std::cout << "notifies" << kinds << std::endl;
    } else if (command == "cmd") {
      std::string key_text;
      in >> key_text;
      std::string body;
      std::getline(in, body);
      body.erase(0, body.find_first_not_of(' '));
      const auto key = key_of(key_text);
      auto ct = key ? trovik::seal_payload(*key, std::span(reinterpret_cast<const std::uint8_t*>(body.data()),
                                                             body.size()))
                    : std::unexpected(std::string("bad key"));
      const bool sent = ct && relay.send(trovik::dump_json(Json{{"ct", *ct}, {"t", "cmd"}}));
      std::cout << (sent ? "sent" : "no connection") << std::endl;
    } else if (command == "replay") {
      std::cout << (relay.replay_last() ? "sent" : "no connection") << std::endl;
    } else if (command == "drop") {
      std::cout << (relay.drop() ? "dropped" : "no connection") << std::endl;
    } else {
      std::cout << "unknown command: " << command << std::endl;
    }
  }
  return 0;
}
