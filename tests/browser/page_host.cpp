// A stand-in bar for the browser test of the phone page: a phone server on
// 127.0.0.1 serving an inbox built from a herd it keeps, carrying out keys,
// undo and prompts the way the bar does (a two-second undo window, a note for
// phones when an answer is taken back). It prints the phone URL, then one
// line per action received, and ends when its standard input closes.
//   page_host demo|hostile

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/overloaded.h"
#include "core/herd/demo.h"
#include "core/herd/herd_ops.h"
#include "core/herd/screen.h"
#include "src/remote/inbox_state.h"
#include "src/remote/phone_server.h"
#include "src/remote/phone_theme.h"

namespace {

using namespace trovik;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// Agents whose every text is markup or script: the page must show them as text.
void add_hostile_agents(Herd& herd, double now) {
  Agent a = demo_agent("w9:p1", "w9", "<img src=x onerror=\"window.pwned=1\">", "x", "/tmp/<b>bold</b>",
                       AgentStatus::blocked, "<script>window.pwned=2</script>", now);
  a.name = "<img src=x onerror=\"window.pwned=1\">";
  a.screen = {"<svg onload=\"window.pwned=3\"></svg> Proceed?", "❯ 1. <i>yes</i> <script>window.pwned=4</script>",
              "  2. No"};
  a.turns = make_turn_list({Turn{"<script>window.pwned=5</script> do it", TurnRole::user},
                            Turn{"<a href=\"javascript:window.pwned=6\">link</a>", TurnRole::assistant}});
  herd.agents.push_back(std::move(a));

  // A pane id longer than the server takes: what the phone sends for it is refused.
  Agent long_pane = demo_agent(std::string(70, 'x'), "w9", "longpane", "x", "/tmp/long", AgentStatus::idle,
                               "a pane id of 70 bytes", now);
  herd.agents.push_back(std::move(long_pane));

  // Blocked, but its screen has no question block to fingerprint.
  Agent no_ask = demo_agent("w9:p3", "w9", "noask", "x", "/tmp/noask", AgentStatus::blocked, std::nullopt, now);
  herd.agents.push_back(std::move(no_ask));
}

double clock_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "demo";
  double now = clock_now();
  Herd herd = demo_herd(now);
  DemoScript script;
  script.quiet = true;
  if (mode == "hostile") add_hostile_agents(herd, now);

  auto server = PhoneServer::start("127.0.0.1:0", std::string(kToken), "127.0.0.1");
  if (!server) {
    std::fprintf(stderr, "page_host: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("phone: serving on %s \u2192 %s\n", server->bound().c_str(), server->url().c_str());
  std::fflush(stdout);

  const Json theme = phone_theme(look_palette("classic"), nullptr).to_json();
  const std::vector<std::string> folders{"/tmp/project"}, kinds{"claude", "codex"};
  std::vector<InboxPendingAnswer> pending;
  std::optional<InboxNote> note;
  std::string published;

  while (true) {
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, 50) > 0) {
      char buf[256];
      if (::read(0, buf, sizeof buf) <= 0) break;
    }
    now = clock_now();
    while (auto got = server->actions().try_recv()) {
      std::visit(Overloaded{
                     [&](const PhoneAction::Keys& k) {
                       std::printf("keys %s %s %s\n", k.pane.c_str(), k.key.c_str(), k.ask.c_str());
                       const Agent* agent = find_agent(herd, k.pane);
                       if (!agent || screen_question(agent->screen).ask != k.ask) return;
                       std::string label;
                       for (const Choice& c : screen_question(agent->screen).choices) {
                         if (c.key == k.key) label = c.label;
                       }
                       std::erase_if(pending, [&](const auto& p) { return p.pane == k.pane; });
                       pending.push_back({k.pane, k.key, label, now + 2.0});
                     },
                     [&](const PhoneAction::Undo& u) {
                       std::printf("undo %s\n", u.pane.c_str());
                       const auto before = pending.size();
                       std::erase_if(pending, [&](const auto& p) { return p.pane == u.pane; });
                       note = InboxNote{note ? note->id + 1 : 1,
                                        before != pending.size() ? u.pane + " \u2190 taken back, nothing sent"
                                                                 : u.pane + ": too late, already answered",
                                        now + 8.0};
                     },
                     [&](const PhoneAction::Prompt& p) { std::printf("prompt %s %s\n", p.pane.c_str(), p.text.c_str()); },
                     [&](const PhoneAction::Seen& s) { std::printf("seen %s\n", s.pane.c_str()); },
                     [&](const PhoneAction::Stop& s) { std::printf("stop %s\n", s.pane.c_str()); },
                     [&](const PhoneAction::Close& c) { std::printf("close %s\n", c.pane.c_str()); },
                     [&](const PhoneAction::Start& s) { std::printf("start %s %s\n", s.kind.c_str(), s.folder.c_str()); },
                 },
                 got->value);
      std::fflush(stdout);
    }
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->due > now) {
        ++it;
        continue;
      }
      std::printf("sent %s %s\n", it->pane.c_str(), it->key.c_str());
      std::fflush(stdout);
      demo_respond(script, herd, it->pane, now);
      it = pending.erase(it);
    }
    demo_tick(script, herd, now);
    std::string text = dump_json(inbox_state_json(
        {.herd = herd, .pending = pending, .note = note, .theme = theme, .folders = folders, .kinds = kinds, .now = now}));
    if (text != published) {
      server->inbox().set(text);
      published = std::move(text);
    }
  }
  return 0;
}
