// test_tavro: the test multiplexer as a program, to run the app against it by
// hand. It serves three agents ("--agents N": N agents, for load runs) and
// reads commands on standard input:
//   status <pane> <word>        set an agent's status and push the event
//   screen <pane> <text...>     set a pane's screen text
//   screen-file <pane> <path>   set a pane's screen to a file's text, many lines
//                               as they stand; prints "screen-file <pane> <revision>"
//                               or "screen-file failed: <why>"
//   event <name> <json data>    push an event to every subscription
//   fail <method> <code> <msg>  answer the next call of a method with an error
//   silence <method>            never answer the next call of a method
//   hush <method>               never answer any call of a method from now on
//   hushed <method>             print "hushed <method> N": the calls left unanswered
//   requests                    print every request received so far
//   quit                        stop (end of input and Ctrl-C do too)

#include "tests/support/test_mux.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/support/many_agents.h"

using trovik::Json;
using trovik::testing::MuxReply;
using trovik::testing::TestMux;

namespace {

std::string rest_of(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

void serve_three(TestMux& mux) {
  mux.set_workspaces({Json{{"workspace_id", "w1"}, {"label", "trovik"}, {"number", 1}},
                      Json{{"workspace_id", "w2"}, {"label", "docs"}, {"number", 2}}});
  mux.set_panes({
      Json{{"pane_id", "w1:p1"}, {"workspace_id", "w1"}, {"agent", "claude"}, {"display_agent", "Claude Code"},
           {"name", "ada"}, {"agent_status", "working"}, {"cwd", "/home/me/trovik"}, {"title", "fixing the bar"}},
      Json{{"pane_id", "w1:p2"}, {"workspace_id", "w1"}, {"agent", "codex"}, {"name", "bob"},
           {"agent_status", "blocked"}, {"cwd", "/home/me/trovik"}},
      Json{{"pane_id", "w2:p1"}, {"workspace_id", "w2"}, {"agent", "claude"}, {"name", "cy"},
           {"agent_status", "idle"}, {"cwd", "/home/me/docs"}},
  });
  mux.set_screen("w1:p1", "Reading src/tavro/conn.cpp\n");
  mux.set_screen("w1:p2", "Allow the edit?\n\n❯ 1. Yes\n  2. No\n");
  mux.set_screen("w2:p1", "> \n");
}

void serve_many(TestMux& mux, int n) {
  const trovik::testing::ManyAgents herd = trovik::testing::many_agents(n);
  mux.set_workspaces(herd.workspaces);
  mux.set_panes(herd.panes);
  for (const auto& [pane, text] : herd.screens) mux.set_screen(pane, text);
}

}  // namespace

int main(int argc, char** argv) {
  int agents = 0;
  if (argc == 3 && std::string_view(argv[1]) == "--agents") {
    const std::string_view n = argv[2];
    const auto parsed = std::from_chars(n.data(), n.data() + n.size(), agents);
    if (parsed.ec != std::errc() || parsed.ptr != n.data() + n.size() || agents < 1 || agents > 10000) agents = -1;
  } else if (argc != 1) {
    agents = -1;
  }
  if (agents < 0) {
    std::cerr << "usage: test_tavro [--agents N]  (N from 1 to 10000)" << std::endl;
    return 2;
  }
  // A closed terminal must not kill the server while it writes.
  std::signal(SIGPIPE, SIG_IGN);
  TestMux mux;
  if (agents > 0) {
    serve_many(mux, agents);
  } else {
    serve_three(mux);
  }

  std::cout << "TAVRO_SOCKET_PATH=" << mux.socket_path().string() << std::endl;
  // Calls left unanswered by "hush", counted as they arrive.
  std::map<std::string, std::shared_ptr<std::atomic<int>>> hushed;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "quit") break;
    if (cmd == "status") {
      std::string pane, word;
      in >> pane >> word;
      mux.set_status(pane, word);
      mux.push_event("pane.agent_status_changed", Json{{"pane_id", pane}, {"agent_status", word}});
    } else if (cmd == "screen") {
      std::string pane;
      in >> pane;
      mux.set_screen(pane, rest_of(in) + "\n");
    } else if (cmd == "screen-file") {
      std::string pane;
      in >> pane;
      const auto set = mux.set_screen_file(pane, rest_of(in));
      if (set) {
        std::cout << "screen-file " << pane << " " << mux.revision(pane) << std::endl;
      } else {
        std::cout << "screen-file failed: " << set.error() << std::endl;
      }
    } else if (cmd == "event") {
      std::string name;
      in >> name;
      auto data = trovik::parse_json(rest_of(in));
      mux.push_event(name, data ? *data : Json::object());
    } else if (cmd == "fail") {
      std::string method, code;
      in >> method >> code;
      mux.script_once(method, MuxReply::fail(code, rest_of(in)));
    } else if (cmd == "silence") {
      std::string method;
      in >> method;
      mux.script_once(method, MuxReply::silent());
    } else if (cmd == "hush") {
      std::string method;
      in >> method;
      auto count = std::make_shared<std::atomic<int>>(0);
      hushed[method] = count;
      // Writes nothing and keeps the connection open, like a silence, but counts.
      mux.script(method, MuxReply::raw_bytes([count](const trovik::testing::MuxRequest&) {
        ++*count;
        return std::string();
      }));
    } else if (cmd == "hushed") {
      std::string method;
      in >> method;
      const auto it = hushed.find(method);
      std::cout << "hushed " << method << " " << (it == hushed.end() ? 0 : it->second->load()) << std::endl;
    } else if (cmd == "requests") {
      for (const auto& r : mux.requests()) std::cout << r.connection << " " << r.line << "\n";
      std::cout.flush();
    } else if (!cmd.empty()) {
      std::cout << "unknown command: " << cmd << std::endl;
    }
  }
  return 0;
}
