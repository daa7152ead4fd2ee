// The test multiplexer's own behaviour, which the feed tests rely on.

#include "src/tavro/conn.h"
#include "tests/support/test_mux.h"

#include <gtest/gtest.h>

#include <fstream>

namespace trovik {
namespace {

using namespace std::chrono_literals;
using testing::MuxReply;
using testing::TestMux;

// Turns a failure into {"failed": text}, so tests can compare error texts with ["failed"] and
// results with the value itself; each call is limited to 2 s.
Json call(const TestMux& mux, std::string_view method, const Json& params) {
  auto r = tavro_request_within(mux.socket_path(), method, params, 2s);
  return r ? *r : Json{{"failed", r.error().text}};
}

TEST(TestMux, BuiltInState) {
  TestMux mux;
  mux.set_version("1.2.3");
  mux.set_workspaces({Json{{"workspace_id", "w1"}, {"label", "main"}, {"number", 1}}});
  mux.set_panes({Json{{"pane_id", "w1:p1"}, {"workspace_id", "w1"}, {"agent", "claude"}, {"agent_status", "working"}},
                 Json{{"pane_id", "w1:p2"}, {"workspace_id", "w1"}}});
  mux.set_integrations({Json{{"available", true}, {"target", "claude"}}});
  mux.set_screen("w1:p1", "one");
  // Setting the screen a second time makes the revision 2, and the read below returns only the
  // latest text.
  mux.set_screen("w1:p1", "two");

  const Json snap = call(mux, "session.snapshot", Json::object())["snapshot"];
  EXPECT_EQ(snap["version"], "1.2.3");
  // Only w1:p1 has an agent, so one agent appears among the two panes.
  EXPECT_EQ(snap["agents"].size(), 1u);
  EXPECT_EQ(snap["panes"].size(), 2u);
  EXPECT_EQ(snap["workspaces"].size(), 1u);
  EXPECT_EQ(call(mux, "agent.list", Json::object())["agents"][0]["pane_id"], "w1:p1");
  EXPECT_EQ(call(mux, "integration.list", Json::object())["integrations"].size(), 1u);
  EXPECT_EQ(call(mux, "agent.read", Json{{"target", "w1:p1"}}), (Json{{"read", {{"revision", 2}, {"text", "two"}}}}));
  EXPECT_EQ(call(mux, "agent.read", Json{{"target", "w9:p9"}})["failed"], "not_found: no pane w9:p9");
  // A blocked status makes agent.prompt refuse with agent_blocked.
  mux.set_status("w1:p1", "blocked");
  EXPECT_EQ(call(mux, "agent.prompt", Json{{"target", "w1:p1"}, {"text", "x"}})["failed"],
            "agent_blocked: the agent waits at a prompt");
  EXPECT_EQ(call(mux, "no.such", Json::object())["failed"], "unknown_method: no method no.such");
  // Without a foreground client, setting the title succeeds with a reason instead of failing.
  mux.set_foreground_client(false);
  EXPECT_EQ(call(mux, "client.window_title.set", Json{{"title", "trovik w1:p1"}}),
            (Json{{"reason", "no_foreground_client"}}));
}

TEST(TestMux, MakesPanesAndStartsAgents) {
  TestMux mux;
  mux.set_workspaces({Json{{"workspace_id", "w1"}, {"label", "main"}, {"number", 1}}});
  // With w1 already present, the new workspace is w2 and its root pane is w2:p1.
  EXPECT_EQ(call(mux, "workspace.create", Json{{"cwd", "/tmp/demo"}, {"label", "demo"}, {"focus", true}}),
            (Json{{"root_pane", {{"pane_id", "w2:p1"}}}}));
  // w1 has no panes yet, so the new tab's root pane is w1:p1; an unknown workspace is refused as
  // not_found below.
  EXPECT_EQ(call(mux, "tab.create", Json{{"workspace_id", "w1"}, {"cwd", "/tmp"}, {"focus", true}}),
            (Json{{"root_pane", {{"pane_id", "w1:p1"}}}}));
  EXPECT_EQ(call(mux, "tab.create", Json{{"workspace_id", "w7"}})["failed"], "not_found: no workspace w7");
  EXPECT_TRUE(call(mux, "agent.list", Json::object())["agents"].empty());
  // The start's own result is ignored; agent.wait then reports the agent idle, with the cwd given
  // to workspace.create.
  call(mux, "agent.start", Json{{"name", "ada"}, {"kind", "claude"}, {"pane_id", "w2:p1"}, {"timeout_ms", 30000}});
  const Json agent = call(mux, "agent.wait", Json{{"target", "w2:p1"}})["agent"];
  EXPECT_EQ(agent["agent_status"], "idle");
  EXPECT_EQ(agent["cwd"], "/tmp/demo");
  // Closing gives an empty object, leaving only the tab's pane w1:p1.
  EXPECT_EQ(call(mux, "pane.close", Json{{"pane_id", "w2:p1"}}), Json::object());
  EXPECT_EQ(mux.panes().size(), 1u);
}

// One-time scripts answer first, in the order they were queued, and then the standing script
// answers. After clear_script, ping falls back to an empty object. The count covers all four
// calls.
TEST(TestMux, ScriptsWinInOrder) {
  TestMux mux;
  mux.script("ping", MuxReply::ok("standing"));
  mux.script_once("ping", MuxReply::ok("first"));
  mux.script_once("ping", MuxReply::fail("e", "second"));
  EXPECT_EQ(call(mux, "ping", Json::object()), "first");
  EXPECT_EQ(call(mux, "ping", Json::object())["failed"], "e: second");
  EXPECT_EQ(call(mux, "ping", Json::object()), "standing");
  mux.clear_script("ping");
  EXPECT_EQ(call(mux, "ping", Json::object()), Json::object());
  EXPECT_EQ(mux.request_count("ping"), 4u);
}

TEST(TestMux, SubscriptionsStreamEvents) {
  TestMux mux;
  mux.set_panes({Json{{"pane_id", "w1:p1"}, {"agent_status", "idle"}}});
  // Subscribing needs the lower-level calls: one connection is kept open to send once and read
  // many lines.
  auto pipe = connect_pipe(mux.socket_path());
  ASSERT_TRUE(pipe);
  TavroConn conn(std::move(*pipe), 2s);
  ASSERT_TRUE(tavro_send_request(conn, "events.subscribe", Json{{"subscriptions", {{{"type", "pane.closed"}}}}}));
  auto ack = tavro_read_reply(conn);
  // The outer value fails on a transport error or time-out; the inner one is empty for a line that
  // is not JSON. Both must be set here.
  ASSERT_TRUE(ack && *ack);
  // One subscription entry gives subscribed 1, and the id is trovik_1 because this is the first
  // request on the connection.
  EXPECT_EQ(**ack, (Json{{"id", "trovik_1"}, {"result", {{"subscribed", 1}}}}));
  // Waits until the multiplexer has registered the subscriber, so the event pushed next is not
  // lost.
  ASSERT_TRUE(mux.wait_for_subscribers(1, 2s));

  // The subscription names only pane.closed, yet this pushed event still arrives on it.
  mux.push_event("pane.agent_status_changed", Json{{"pane_id", "w1:p1"}, {"agent_status", "done"}});
  auto ev = tavro_read_reply(conn);
  ASSERT_TRUE(ev && *ev);
  EXPECT_EQ((**ev)["event"], "pane.agent_status_changed");
  // Closing a pane by a call reaches the subscription as an event.
  EXPECT_EQ(call(mux, "pane.close", Json{{"pane_id", "w1:p1"}}), Json::object());
  auto closed = tavro_read_reply(conn);
  ASSERT_TRUE(closed && *closed);
  EXPECT_EQ(**closed, (Json{{"data", {{"pane_id", "w1:p1"}}}, {"event", "pane.closed"}}));

  // Dropping subscribers closes their sockets, so the next read fails as closed and the count
  // falls to zero.
  mux.drop_subscribers();
  auto end = tavro_read_reply(conn);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().text, "tavro closed the socket");
  EXPECT_EQ(mux.subscriber_count(), 0u);
}

TEST(TestMux, UnacknowledgedSubscriptionStillGetsEvents) {
  TestMux mux;
  // With acknowledgements off, the subscribe request gets no reply line at all.
  mux.set_ack_subscriptions(false);
  auto pipe = connect_pipe(mux.socket_path());
  ASSERT_TRUE(pipe);
  // A short 200 ms limit, so the read with nothing to read ends quickly with "no answer yet".
  TavroConn conn(std::move(*pipe), 200ms);
  ASSERT_TRUE(tavro_send_request(conn, "events.subscribe", Json{{"subscriptions", Json::array()}}));
  ASSERT_TRUE(mux.wait_for_subscribers(1, 2s));
  auto nothing = tavro_read_reply(conn);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().text, "no answer yet");
  mux.push_line("not json\n");
  mux.push_event("pane.created", Json::object());
  // The non-JSON line reads successfully but with an empty value; the event follows it as the next
  // line.
  auto garbage = tavro_read_reply(conn);
  ASSERT_TRUE(garbage);
  EXPECT_FALSE(*garbage);
  auto ev = tavro_read_reply(conn);
  ASSERT_TRUE(ev && *ev);
  EXPECT_EQ((**ev)["event"], "pane.created");
}

// A captured screen of many lines served the way the multiplexer serves the
// worker's read: the last "lines" lines up to the last one with text, without
// escape sequences when "strip_ansi" asks, at a revision that counts changes.
TEST(TestMux, ServesScreenFilesAsTheWorkerAsksForThem) {
  TestMux mux;
  mux.set_panes({Json{{"pane_id", "w1:p1"}, {"agent_status", "blocked"}}});
  std::string screen;
  for (int i = 1; i <= 60; ++i) screen += "row " + std::to_string(i) + "\n";
  // Two lines with text, one coloured by a CSI sequence and one ending with a title-setting OSC
  // sequence, followed by blank and whitespace-only lines.
  screen += "\x1b[1;38;2;177;185;249m\u276f 1. Yes\x1b[0m\n  2. No\x1b]0;title\x07\n\n   \n\n";
  const auto file = mux.folder() / "screen.txt";
  std::ofstream(file, std::ios::binary) << screen;
  ASSERT_TRUE(mux.set_screen_file("w1:p1", file).has_value());
  // The first load counts as one change, so the revision is 1.
  EXPECT_EQ(mux.revision("w1:p1"), 1u);

  const auto read = [&](const Json& extra) {
    Json params = Json{{"target", "w1:p1"}};
    params.update(extra);
    return call(mux, "agent.read", params)["read"];
  };
  // The worker's own request.
  const Json worker =
      read(Json{{"source", "recent_unwrapped"}, {"lines", 48}, {"format", "text"}, {"strip_ansi", true}});
  EXPECT_EQ(worker["revision"], 1);
  std::string last48;
  for (int i = 15; i <= 60; ++i) last48 += "row " + std::to_string(i) + "\n";
  last48 += "\u276f 1. Yes\n  2. No\n\n   \n\n";
  EXPECT_EQ(worker["text"], last48);

  struct Case {
    const char* what;
    Json params;
    std::string text;
  };
  const Case cases[] = {
      {"no lines: the whole screen as it stands", Json::object(), screen},
      {"more lines than the screen has", Json{{"lines", 100}}, screen},
      {"two lines with their escapes", Json{{"lines", 2}, {"strip_ansi", false}},
       "\x1b[1;38;2;177;185;249m\u276f 1. Yes\x1b[0m\n  2. No\x1b]0;title\x07\n\n   \n\n"},
      {"one line, escapes gone", Json{{"lines", 1}, {"strip_ansi", true}}, "  2. No\n\n   \n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read(c.params)["text"], c.text);
  }

  // The same bytes again change nothing; other bytes count one change.
  ASSERT_TRUE(mux.set_screen_file("w1:p1", file).has_value());
  EXPECT_EQ(mux.revision("w1:p1"), 1u);
  std::ofstream(file, std::ios::binary) << "Proceed?\n1. Yes\n2. No\n";
  ASSERT_TRUE(mux.set_screen_file("w1:p1", file).has_value());
  EXPECT_EQ(read(Json{{"lines", 48}})["revision"], 2);

  // A missing file says so and leaves the screen as it was.
  const auto missing = mux.set_screen_file("w1:p1", mux.folder() / "absent.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("absent.txt"), std::string::npos) << missing.error();
  EXPECT_EQ(mux.revision("w1:p1"), 2u);
}

}  // namespace
}  // namespace trovik
