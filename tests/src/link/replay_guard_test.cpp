#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/link/replay_guard.h"

namespace trovik {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000'000;

Json command(Json sid, Json n, Json ts) {
  Json c = {{"type", "seen"}, {"pane", "w1:p1"}};
  if (!sid.is_discarded()) c["sid"] = std::move(sid);
  if (!n.is_discarded()) c["n"] = std::move(n);
  if (!ts.is_discarded()) c["ts"] = std::move(ts);
  return c;
}

const Json kMissing = Json(Json::value_t::discarded);
const std::string kNoSession = "no session id (an old page: reload it)";
const std::string kNoCounter = "no counter or clock (an old page: reload it)";
const std::string kStale = "stale or from the future (is the phone's clock right?)";
const std::string kReplay = "already taken (a replay)";

std::string refusal(ReplayGuard& g, const Json& c, std::uint64_t now = kNow) {
  auto r = check_replay(g, c, now);
  return r ? std::string() : r.error();
}

TEST(ReplayGuard, FieldsAreCheckedInOrder) {
  struct Case {
    Json command;
    std::string refusal;
  };
  const Case cases[] = {
      {command("sess0001", 1, kNow), ""},
      {command(std::string(8, 's'), 1, kNow), ""},
      {command(std::string(64, 's'), 1, kNow), ""},
      {command("\u00e9\u00e9\u00e9\u00e9", 1, kNow), ""},  // 8 bytes, 4 characters
      {command("sess007", 1, kNow), kNoSession},
      {command("\u00e9\u00e9\u00e9", 1, kNow), kNoSession},  // 6 bytes
      {command(std::string(65, 's'), 1, kNow), kNoSession},
      {command(12345678, 1, kNow), kNoSession},
      {command(kMissing, 1, kNow), kNoSession},
      {Json::array({"sess0001"}), kNoSession},
      {Json("sess0001"), kNoSession},
      {command("sess0001", 5.0, kNow), kNoCounter},
      {command("sess0001", -1, kNow), kNoCounter},
      {command("sess0001", "5", kNow), kNoCounter},
      {command("sess0001", kMissing, kNow), kNoCounter},
      {command("sess0001", 1, kMissing), kNoCounter},
      {command("sess0001", 1, static_cast<double>(kNow)), kNoCounter},
      {command("sess0001", 1, -5), kNoCounter},
      {command("sess0001", 1, kNow - 60'000), ""},
      {command("sess0001", 1, kNow + 60'000), ""},
      {command("sess0001", 1, kNow - 60'001), kStale},
      {command("sess0001", 1, kNow + 60'001), kStale},
      {command("sess0001", 1, 0), kStale},
      {command("sess0001", 1, std::numeric_limits<std::uint64_t>::max()), kStale},
      {command(std::string(65, 's'), -1, 0), kNoSession},  // the first failing rule decides
      {command("sess0001", -1, 0), kNoCounter},
  };
  for (const auto& c : cases) {
    ReplayGuard g;
    EXPECT_EQ(refusal(g, c.command), c.refusal) << c.command.dump();
    EXPECT_EQ(g.sessions.size(), c.refusal.empty() ? 1u : 0u) << c.command.dump();
  }
  // A counter as written in JSON: "5.0" is no integer.
  ReplayGuard g;
  EXPECT_EQ(refusal(g, *parse_json(R"({"sid":"sess0001","n":5.0,"ts":1700000000000})")), kNoCounter);
  EXPECT_EQ(refusal(g, *parse_json(R"({"sid":"sess0001","n":5e0,"ts":1700000000000})")), kNoCounter);
  EXPECT_EQ(refusal(g, *parse_json(R"({"sid":"sess0001","n":5,"ts":1700000000000})")), "");
}

TEST(ReplayGuard, CountersMustRisePerSession) {
  ReplayGuard g;
  EXPECT_EQ(refusal(g, command("sessionA", 3, kNow)), "");
  EXPECT_EQ(refusal(g, command("sessionA", 3, kNow)), kReplay);
  EXPECT_EQ(refusal(g, command("sessionA", 2, kNow)), kReplay);
  EXPECT_EQ(refusal(g, command("sessionB", 0, kNow)), "");  // another page counts on its own
  EXPECT_EQ(refusal(g, command("sessionA", 7, kNow)), "");   // gaps are fine
  EXPECT_EQ(g.sessions["sessionA"].n, 7u);
  // A refusal leaves the counter alone.
  EXPECT_EQ(refusal(g, command("sessionA", 8, kNow + 70'000)), kStale);
  EXPECT_EQ(g.sessions["sessionA"].n, 7u);
  EXPECT_EQ(refusal(g, command("sessionA", 8, kNow)), "");
}

TEST(ReplayGuard, RemembersThirtyTwoSessionsForgettingTheOldest) {
  ReplayGuard g;
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(refusal(g, command("session" + std::to_string(100 + i), 5, kNow), kNow + i), "");
  }
  // Session 100 was accepted longest ago, but takes another command later.
  ASSERT_EQ(refusal(g, command("session100", 6, kNow), kNow + 40), "");
  // The 33rd session pushes out the oldest acceptance: session 101.
  EXPECT_EQ(refusal(g, command("session200", 1, kNow), kNow + 50), "");
  EXPECT_EQ(g.sessions.size(), 32u);
  EXPECT_FALSE(g.sessions.contains("session101"));
  EXPECT_TRUE(g.sessions.contains("session100"));
  // The forgotten session is judged as new: an old counter passes.
  EXPECT_EQ(refusal(g, command("session101", 1, kNow), kNow + 60), "");
  EXPECT_FALSE(g.sessions.contains("session102"));
  EXPECT_EQ(g.sessions.size(), 32u);
}

TEST(ReplayGuard, StoredFormRoundTrips) {
  ReplayGuard g;
  ASSERT_EQ(refusal(g, command("sessionA", 3, kNow)), "");
  ASSERT_EQ(refusal(g, command("sessionB", 9, kNow), kNow + 5), "");
  const std::string stored = replay_guard_json(g);
  EXPECT_EQ(stored, R"({"sessions":{"sessionA":{"at":1700000000000,"n":3},"sessionB":{"at":1700000000005,"n":9}}})");
  ReplayGuard back = replay_guard_from_json(stored);
  EXPECT_EQ(replay_guard_json(back), stored);
  EXPECT_EQ(refusal(back, command("sessionA", 3, kNow)), kReplay);
}

// A damaged or hostile file never stops the link: what does not fit is left out.
TEST(ReplayGuard, StoredFormIsReadLeniently) {
  struct Case {
    std::string text;
    std::vector<std::string> sids;
  };
  const Case cases[] = {
      {"", {}},
      {"not json", {}},
      {"[]", {}},
      {R"({"sessions":[]})", {}},
      {R"({"sessions":{"sessionA":{"at":1,"n":2}}})", {"sessionA"}},
      {R"({"sessions":{"short":{"at":1,"n":2},"sessionA":{"at":1,"n":2}}})", {"sessionA"}},
      {R"({"sessions":{"sessionA":{"at":-1,"n":2},"sessionB":{"at":1,"n":"2"},"sessionC":{"n":2},"sessionD":5}})", {}},
      {R"({"sessions":{"sessionA":{"at":1.5,"n":2}}})", {}},
      {std::string(100'000, '['), {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const auto& [sid, session] : replay_guard_from_json(c.text).sessions) got.push_back(sid);
    EXPECT_EQ(got, c.sids) << c.text.substr(0, 80);
  }
  // Of more than 32 sessions the 32 accepted last are kept.
  Json many = Json::object();
  for (int i = 0; i < 40; ++i) many["session" + std::to_string(100 + i)] = Json{{"at", 1000 + i}, {"n", 1}};
  const ReplayGuard kept = replay_guard_from_json(dump_json(Json{{"sessions", many}}));
  EXPECT_EQ(kept.sessions.size(), 32u);
  EXPECT_FALSE(kept.sessions.contains("session107"));
  EXPECT_TRUE(kept.sessions.contains("session108"));
}

}  // namespace
}  // namespace trovik
