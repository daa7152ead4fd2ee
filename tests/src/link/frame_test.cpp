/*
 * Tests read_relay_frame, which turns one text frame from the relay into an optional update (a
 * status text or an opened phone answer) and an optional relay_error, checking commands against a
 * ReplayGuard that records each session's accepted counter. Every case shares one guard, so the
 * order of reads matters: the accepted command comes first and later reads see it recorded. The
 * desktop's own ping and notify messages are checked for their exact text.
 */
#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "src/link/link_messages.h"
#include "tests/src/link/link_test_support.h"
#include "tests/support/test_relay.h"

namespace trovik {
namespace {

using testing::phone_command;
using testing::sealed_cmd;
using testing::test_pair;

using testing::kNow;

// Reduces a read to its status text, "(answer)" when it carried an opened command, or nullopt when
// the frame was ignored.
std::optional<std::string> status_of(const RelayFrameRead& read) {
  const std::optional<LinkUpdate>& u = read.update;
  if (!u) return std::nullopt;
  if (const auto* s = std::get_if<LinkUpdate::Status>(&u->value)) return s->text;
  return "(answer)";
}

TEST(RelayFrame, IgnoredFramesSayNothing) {
  const LinkKey key = test_pair().key;
  ReplayGuard guard;
  // Frames that are not objects, lack a string "t", have a "t" the desktop does not handle, have a
  // "cmd" without a string "ct", or use "type" in place of "t" give neither an update nor a relay
  // error.
  for (const char* text : {"", "not json", "[1]", "\"cmd\"", R"({"t":5})", R"({"t":"pong"})", R"({"t":"state"})",
                           R"({"t":"cmd"})", R"({"t":"cmd","ct":17})", R"({"t":"cmd","ct":null})",
                           R"({"type":"cmd","ct":"AAAA"})"}) {
    const RelayFrameRead read = read_relay_frame(key, guard, text, kNow);
    EXPECT_EQ(read.update, std::nullopt) << text;
    EXPECT_EQ(read.relay_error, std::nullopt) << text;
  }
  // No ignored frame may leave a record in the guard.
  EXPECT_TRUE(guard.sessions.empty());
}

// The relay's own error is also kept as what it said, for the session to
// name should the relay then close the connection.
TEST(RelayFrame, ErrorsBecomeStatusTexts) {
  const LinkKey key = test_pair().key;
  ReplayGuard guard;
  struct Case {
    const char* frame;
    const char* status;
    const char* said;
  };
  // A missing or non-string "error" falls back to the word "error" both in the status and in what
  // the relay is kept as having said.
  const Case cases[] = {
      {R"({"t":"error","error":"pair unknown"})", "link: pair unknown", "pair unknown"},
      {R"({"t":"error"})", "link: error", "error"},
      {R"({"t":"error","error":42})", "link: error", "error"},
  };
  for (const Case& c : cases) {
    const RelayFrameRead read = read_relay_frame(key, guard, c.frame, kNow);
    EXPECT_EQ(status_of(read), c.status) << c.frame;
    EXPECT_EQ(read.relay_error, c.said) << c.frame;
  }
}

// Whatever the relay writes reaches a note, the panel and the log: it is cut
// short and loses its control characters first.
TEST(RelayFrame, TextFromTheRelayIsBoundedAndPlain) {
  const LinkKey key = test_pair().key;
  ReplayGuard guard;
  // Builds each error frame with dump_json so that any bytes can be sent as the error text.
  const auto error_status = [&](const std::string& error) {
    return status_of(read_relay_frame(key, guard, dump_json(Json{{"error", error}, {"t", "error"}}), kNow)).value();
  };
  // Text over 200 characters keeps its first 199 plus an ellipsis, so 200 x's pass whole and 201
  // are cut to 199.
  const std::string cut = "link: " + std::string(199, 'x') + "\u2026";
  struct Case {
    std::string error;
    std::string status;
  };
  const Case cases[] = {
      {std::string(200, 'x'), "link: " + std::string(200, 'x')},
      {std::string(201, 'x'), cut},
      {std::string(1 << 20, 'x'), cut},
      {"\x1b[2J\x1b[31mred\x1b[0m", "link: [2J [31mred [0m"},
      {"two\nlines\r\n\tand a bell\a", "link: two lines and a bell"},
      {"c1\u0085\u009b control", "link: c1 control"},
      {"right\u202eto left\u2066", "link: right to left"},
      {"bad \xff\xfe bytes", "link: bad \ufffd\ufffd bytes"},
      {"\u00e9t\u00e9 \u2713", "link: \u00e9t\u00e9 \u2713"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_status(c.error), c.status) << c.error.substr(0, 40);
  // Characters are counted, not bytes.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\u00e9";
  // Each é takes two bytes, so 199 characters make 398 bytes before the ellipsis.
  EXPECT_EQ(error_status(accents), "link: " + accents.substr(0, 2 * 199) + "\u2026");
}

TEST(RelayFrame, CommandsOpenPassTheGuardOrSayWhyNot) {
  const LinkPair pair = test_pair();
  LinkKey other = pair.key;
  // Flipping one bit of one byte gives a different key, used to open a message sealed with the
  // right one.
  other[5] ^= 0x40;
  ReplayGuard guard;
  const Json keys = phone_command({{"type", "keys"}, {"pane", "w1:p1"}, {"key", "1"}, {"ask", "0123456789abcdef"}},
                                  "session-1", 1, kNow);
  const std::string good = sealed_cmd(pair.key, keys);

  // The first read takes the command at counter 1 of session-1 and returns it as an answer.
  const auto accepted = read_relay_frame(pair.key, guard, good, kNow).update;
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(std::holds_alternative<LinkUpdate::Answer>(accepted->value));
  EXPECT_EQ(std::get<LinkUpdate::Answer>(accepted->value).command, keys);

  const std::string read_fault = "link: an answer could not be read (";
  const std::string refused = "link: a phone's answer was refused: ";
  // The same frame a second time is refused as a replay, since counter 1 is already taken.
  EXPECT_EQ(status_of(read_relay_frame(pair.key, guard, good, kNow)), refused + "already taken (a replay)");
  // Sealed with the pair key but opened with the other key, it cannot be read and is never
  // recorded.
  EXPECT_EQ(status_of(read_relay_frame(other, guard, sealed_cmd(pair.key, phone_command(keys, "session-1", 2, kNow)),
                                       kNow)),
            read_fault + "wrong key or damaged message)");
  EXPECT_EQ(status_of(read_relay_frame(pair.key, guard, testing::TestRelay::tamper(good), kNow)),
            read_fault + "wrong key or damaged message)");
  // Four base64 characters decode to three bytes, too few for a sealed message.
  EXPECT_EQ(status_of(read_relay_frame(pair.key, guard, R"({"t":"cmd","ct":"AAAA"})", kNow)),
            read_fault + "too short)");
  // A single character is not valid base64, and the decoder's own error is shown inside the
  // parentheses.
  EXPECT_EQ(status_of(read_relay_frame(pair.key, guard, R"({"t":"cmd","ct":"A"})", kNow)),
            read_fault + base64url_decode("A").error() + ")");
  // Sealed 90 seconds before kNow, the command falls outside the accepted time.
  EXPECT_EQ(status_of(read_relay_frame(pair.key, guard,
                                       sealed_cmd(pair.key, phone_command(keys, "session-1", 3, kNow - 90'000)), kNow)),
            refused + "stale or from the future (is the phone's clock right?)");
  EXPECT_EQ(status_of(read_relay_frame(pair.key, guard, sealed_cmd(pair.key, Json{{"type", "seen"}}), kNow)),
            refused + "no session id (an old page: reload it)");

  const auto not_json = status_of(read_relay_frame(pair.key, guard, sealed_cmd(pair.key, std::string("{nope")), kNow));
  ASSERT_TRUE(not_json);
  EXPECT_TRUE(not_json->starts_with(read_fault + "[json.exception.parse_error")) << *not_json;
  // A thousand nested arrays go past the parser's depth limit and give their own reason.
  const auto deep = status_of(
      read_relay_frame(pair.key, guard, sealed_cmd(pair.key, std::string(1000, '[') + std::string(1000, ']')), kNow));
  EXPECT_EQ(deep, read_fault + "nested too deeply)");
  // A payload that is JSON but not an object has no session id either.
  const auto array = status_of(read_relay_frame(pair.key, guard, sealed_cmd(pair.key, std::string("[1]")), kNow));
  EXPECT_EQ(array, refused + "no session id (an old page: reload it)");

  // Only the accepted command was recorded, at its counter.
  ASSERT_EQ(guard.sessions.size(), 1u);
  // Counter 1 is still the one stored: none of the refused commands moved it.
  EXPECT_EQ(guard.sessions["session-1"].n, 1u);
}

TEST(RelayFrame, DesktopMessagesAreCompactAndSorted) {
  // The messages have no spaces and their keys are sorted, so "kind" comes before "t".
  EXPECT_EQ(ping_message(), R"({"t":"ping"})");
  EXPECT_EQ(notify_message("needs"), R"({"kind":"needs","t":"notify"})");
  EXPECT_EQ(notify_message("done"), R"({"kind":"done","t":"notify"})");
}

}  // namespace
}  // namespace trovik
