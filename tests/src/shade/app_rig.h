#pragma once
// A bare application object for the command tests: a hand-made or demo herd,
// optionally a multiplexer channel whose far end the test keeps, and a fake
// window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/herd/demo.h"
#include "core/herd/herd_ops.h"
#include "core/herd/screen.h"
#include "src/base/channel.h"
#include "src/shade/app.h"
#include "tests/src/shade/fake_host.h"

namespace trovik::testing {

// A question with the choices 1 Yes and 2 No.
inline std::vector<std::string> yes_no_screen() { return {"  Deploy to staging?", "  \u276f 1. Yes", "    2. No"}; }
// Another question, so another ask.
inline std::vector<std::string> layout_screen() {
  return {"  Which layout?", "  \u276f 1. Grid of cards", "    2. One table", "    3. Ask me later"};
}
inline std::vector<std::string> five_choice_screen() {
  return {"  Pick one?", "  1. a", "  2. b", "  3. c", "  4. d", "  5. e"};
}

inline Agent make_agent(std::string pane, std::string name, AgentStatus status, std::vector<std::string> screen = {},
                        double since = 0) {
  Agent agent;
  agent.pane_id = std::move(pane);
  agent.name = std::move(name);
  agent.status = status;
  agent.screen = std::move(screen);
  agent.since = since;
  return agent;
}

inline std::string ask_of(const std::vector<std::string>& screen) { return screen_question(screen).ask; }

class AppRig {
 public:
  ShadeApp app;
  FakeHost host;
  std::optional<TavroRequestReceiver> tavro;
  std::optional<TavroUpdateSender> updates;

  // A live feed whose channels end in the test, as when the multiplexer
  // answered (no threads run).
  void connect() {
    auto [tx, rx] = make_channel<TavroRequest>();
    auto [updates_tx, updates_rx] = make_channel<TavroUpdate>();
    LiveFeed live;
    live.requests = std::move(tx);
    live.updates = std::move(updates_rx);
    app.feed.mode = std::move(live);
    tavro = std::move(rx);
    updates = std::move(updates_tx);
  }
  [[nodiscard]] LiveFeed& live() {
    EXPECT_NE(app.feed.live(), nullptr);
    return *app.feed.live();
  }
  void use_demo_herd(double now = 0) {
    app.herd = demo_herd(now);
    app.feed.mode = DemoScript{};
  }
  void add(Agent agent) { app.herd.agents.push_back(std::move(agent)); }
  Agent& agent(std::string_view pane) {
    Agent* a = find_agent(app.herd, pane);
    EXPECT_NE(a, nullptr) << pane;
    return *a;
  }

  // Every request sent since the last call.
  std::vector<TavroRequest> sent() {
    std::vector<TavroRequest> out;
    if (!tavro) return out;
    while (auto r = tavro->try_recv()) out.push_back(std::move(*r));
    return out;
  }
  [[nodiscard]] std::string notice() const { return app.herd.notice.value_or(""); }
  [[nodiscard]] std::string phone_text() const { return app.notes.phone ? app.notes.phone->text : ""; }
};

// Sets an environment variable (or unsets it with nullopt) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace trovik::testing
