#include <gtest/gtest.h>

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

}  // namespace
}  // namespace trovik
