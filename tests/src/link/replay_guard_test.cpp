#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "src/link/replay_guard.h"
#include "src/platform/local_time.h"
#include "tests/src/link/link_test_support.h"
#include "tests/support/temp_dir.h"

namespace trovik {
namespace {

using testing::kNow;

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
  auto back = replay_guard_from_json(stored);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(replay_guard_json(*back), stored);
  EXPECT_EQ(refusal(*back, command("sessionA", 3, kNow)), kReplay);

  g.since = kNow - 10;
  const std::string with_since = replay_guard_json(g);
  EXPECT_TRUE(with_since.ends_with(R"(},"since":1699999999990})")) << with_since;
  back = replay_guard_from_json(with_since);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->since, kNow - 10);
}

// A record that is not wholly what was written cannot tell what was taken:
// it is read whole or not at all, with the reason.
TEST(ReplayGuard, StoredFormIsReadWholeOrNotAtAll) {
  struct Case {
    std::string text;
    std::string error;  // empty when the record reads
  };
  Json many = Json::object();
  for (int i = 0; i < 33; ++i) many["session" + std::to_string(100 + i)] = Json{{"at", 1000 + i}, {"n", 1}};
  Json full = many;
  full.erase("session100");
  const Case cases[] = {
      {R"({"sessions":{}})", ""},
      {R"({"sessions":{"sessionA":{"at":1,"n":2}}})", ""},
      {R"({"sessions":{"sessionA":{"at":1,"n":2}},"since":5})", ""},
      {dump_json(Json{{"sessions", full}}), ""},
      {"", "not JSON"},
      {"not json", "not JSON"},
      {std::string(100'000, '['), "not JSON"},
      {"[]", "no sessions"},
      {R"({"sessions":[]})", "no sessions"},
      {R"({"since":5})", "no sessions"},
      {R"({"sessions":{},"since":-5})", "a damaged start time"},
      {R"({"sessions":{},"since":"5"})", "a damaged start time"},
      {R"({"sessions":{"short":{"at":1,"n":2},"sessionA":{"at":1,"n":2}}})", "a damaged session"},
      {R"({"sessions":{"sessionA":{"at":-1,"n":2}}})", "a damaged session"},
      {R"({"sessions":{"sessionA":{"at":1,"n":"2"}}})", "a damaged session"},
      {R"({"sessions":{"sessionA":{"n":2}}})", "a damaged session"},
      {R"({"sessions":{"sessionA":5}})", "a damaged session"},
      {R"({"sessions":{"sessionA":{"at":1.5,"n":2}}})", "a damaged session"},
      {dump_json(Json{{"sessions", many}}), "more than 32 sessions"},
  };
  for (const Case& c : cases) {
    const auto got = replay_guard_from_json(c.text);
    EXPECT_EQ(got ? std::string() : got.error(), c.error) << c.text.substr(0, 80);
  }
}

// Where the record of an earlier run was lost, its commands were taken before
// this run began, sealed by phones whose clocks the guard lets differ from
// this one by up to its window. So nothing sealed before the start plus that
// window is taken: in practice nothing in the first minute, whatever the
// phone's clock. A refusal tells when this phone's commands pass again.
TEST(ReplayGuard, ALostRecordRefusesTheFirstMinuteWhateverThePhonesClock) {
  struct Case {
    const char* what;
    std::uint64_t ts;   // the phone's clock when it sealed the command
    std::uint64_t now;  // this clock when the command comes
    std::string refusal;
  };
  // The refusal names a time on this clock in the local zone, rounded up to the second.
  const auto lost = [](std::uint64_t after) {
    return fmt::format("the replay record was lost (send it again after {})", platform::local_clock_text(after));
  };
  const Case cases[] = {
      {"a replay, phone 30 s ahead, taken 20 s before the start", kNow + 10'000, kNow + 5'000, lost(kNow + 55'000)},
      {"a replay, phone 30 s behind, taken 20 s before the start", kNow - 50'000, kNow + 5'000, lost(kNow + 115'000)},
      {"a replay, phone right, taken just before the start", kNow - 1, kNow + 1'000, lost(kNow + 61'001)},
      {"fresh, phone right, in the first minute", kNow + 30'000, kNow + 30'000, lost(kNow + 60'000)},
      {"fresh, phone right, the minute over", kNow + 60'000, kNow + 60'000, ""},
      {"fresh, phone 30 s ahead, its clock past the minute", kNow + 60'000, kNow + 30'000, ""},
      {"fresh, phone 30 s behind, the minute over here", kNow + 30'000, kNow + 60'000, lost(kNow + 90'000)},
      {"fresh, phone 30 s behind, its clock past the minute", kNow + 60'000, kNow + 90'000, ""},
      {"the clock rule comes first", kNow - 60'001, kNow, kStale},
  };
  for (const Case& c : cases) {
    ReplayGuard g;
    g.since = kNow;
    EXPECT_EQ(refusal(g, command("sessionA", 1, c.ts), c.now), c.refusal) << c.what;
    EXPECT_EQ(g.sessions.size(), c.refusal.empty() ? 1u : 0u) << c.what;
  }
  EXPECT_EQ(replay_refused_until(ReplayGuard{{}, kNow}), kNow + 60'000);
  EXPECT_EQ(replay_refused_until(ReplayGuard{}), 0u);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The record a link starts with, after each thing that can happen to the
// file between two runs.
TEST(ReplayRecord, WhatAnEarlierRunLeftDecidesTheStart) {
  const std::string kept_text = R"({"sessions":{"sessionA":{"at":1700000000000,"n":3}}})";
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
    std::string lost;      // the reason told, empty when nothing was lost
    bool moved_aside;
  };
  const Case cases[] = {
      {"whole", [&](const auto& f) { write_text(f, kept_text); }, "", false},
      {"deleted", [](const auto&) {}, "missing", false},
      {"emptied", [](const auto& f) { write_text(f, ""); }, "not JSON", true},
      {"garbage", [](const auto& f) { write_text(f, std::string("\0not a record{", 15)); }, "not JSON", true},
      {"padded past 64 KiB", [&](const auto& f) { write_text(f, kept_text + std::string(64 * 1024, ' ')); },
       "larger than 65536 bytes", true},
      {"a folder", [](const auto& f) { std::filesystem::create_directories(f / "inside"); }, "", true},
  };
  for (const ReplayHistory history : {ReplayHistory::earlier, ReplayHistory::fresh}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (history == ReplayHistory::earlier ? ", earlier pairing" : ", new pairing"));
      testing::TempDir folder("record");
      const std::filesystem::path file = folder.path() / "state" / "relay_replay.json";
      std::filesystem::create_directories(file.parent_path());
      c.damage(file);
      const std::string before = std::filesystem::is_regular_file(file) ? read_text(file) : std::string();

      const ReplayStart start = open_replay_record(file, history, kNow);
      const bool whole = std::string(c.what) == "whole";
      EXPECT_FALSE(start.held);
      EXPECT_FALSE(start.unsaved);
      if (whole) {
        EXPECT_FALSE(start.lost);
        EXPECT_TRUE(start.guard.sessions.contains("sessionA"));
      } else if (history == ReplayHistory::fresh) {
        // A pairing made now has no commands from before to guard against.
        EXPECT_FALSE(start.lost);
        EXPECT_EQ(start.guard.since, 0u);
      } else {
        ASSERT_TRUE(start.lost);
        if (!c.lost.empty()) {
          EXPECT_EQ(*start.lost, c.lost);
        }
        EXPECT_EQ(start.guard.since, kNow);
      }
      // A fresh record is there at once; what was damaged is kept as it was.
      const auto stored = load_replay_guard(file);
      ASSERT_TRUE(stored) << stored.error().why;
      EXPECT_EQ(stored->since, start.guard.since);
      std::filesystem::path aside = file;
      aside += ".damaged";
      EXPECT_EQ(std::filesystem::exists(aside), c.moved_aside);
      if (c.moved_aside && !before.empty()) {
        EXPECT_EQ(read_text(aside), before);
      }
    }
  }
}

// A record whose start lies ahead of this clock (the clock was wrong in the
// run that lost the record before it) would refuse every command until the
// clock catches up. More than the window ahead, it counts as the clock plus
// the window, and is stored so.
TEST(ReplayRecord, AStartAheadOfTheClockIsBroughtBack) {
  struct Case {
    const char* what;
    std::uint64_t stored;
    std::uint64_t start;
  };
  const Case cases[] = {
      {"two hours ahead", kNow + 2 * 3600 * 1000, kNow + 60'000},
      {"just past the window ahead", kNow + 60'001, kNow + 60'000},
      {"the window ahead", kNow + 60'000, kNow + 60'000},
      {"behind", kNow - 5'000, kNow - 5'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir folder("record");
    const std::filesystem::path file = folder.path() / "relay_replay.json";
    write_text(file, fmt::format(R"({{"sessions":{{"sessionA":{{"at":{},"n":3}}}},"since":{}}})", kNow, c.stored));
    ReplayStart start = open_replay_record(file, ReplayHistory::earlier, kNow);
    EXPECT_FALSE(start.lost);
    EXPECT_FALSE(start.unsaved);
    EXPECT_EQ(start.guard.since, c.start);
    EXPECT_EQ(start.guard.sessions.at("sessionA").n, 3u);
    const auto stored = load_replay_guard(file);
    ASSERT_TRUE(stored) << stored.error().why;
    EXPECT_EQ(stored->since, c.start);
  }
  // Two hours ahead: a fresh command passes once the window after the
  // lowered start is over, not two hours later.
  testing::TempDir folder("record");
  const std::filesystem::path file = folder.path() / "relay_replay.json";
  write_text(file, fmt::format(R"({{"sessions":{{}},"since":{}}})", kNow + 2 * 3600 * 1000));
  ReplayStart start = open_replay_record(file, ReplayHistory::earlier, kNow);
  const std::uint64_t over = kNow + 120'000;
  EXPECT_NE(refusal(start.guard, command("sessionA", 1, over - 1), over - 1), "");
  EXPECT_EQ(refusal(start.guard, command("sessionA", 1, over), over), "");
}

// Each damaged record is kept under a name of its own: a later one never
// replaces an earlier copy.
TEST(ReplayRecord, DamagedRecordsAreKeptSideBySide) {
  testing::TempDir folder("record");
  const std::filesystem::path file = folder.path() / "relay_replay.json";
  for (int i = 1; i <= 3; ++i) {
    write_text(file, "damaged " + std::to_string(i));
    const ReplayStart start = open_replay_record(file, ReplayHistory::earlier, kNow + i);
    EXPECT_TRUE(start.lost);
    EXPECT_FALSE(start.held);
  }
  EXPECT_EQ(read_text(folder.path() / "relay_replay.json.damaged"), "damaged 1");
  EXPECT_EQ(read_text(folder.path() / "relay_replay.json.damaged.1"), "damaged 2");
  EXPECT_EQ(read_text(folder.path() / "relay_replay.json.damaged.2"), "damaged 3");
  EXPECT_TRUE(load_replay_guard(file));
}

// A damaged record that cannot be moved out of the way is never written
// over: the run keeps no record, and says why.
TEST(ReplayRecord, ADamagedRecordThatCannotBeMovedIsNotWrittenOver) {
  testing::TempDir folder("record");
  const std::filesystem::path file = folder.path() / "relay_replay.json";
  write_text(file, "damaged");
  // Every name it could move to is taken.
  for (int i = 0; i < 100; ++i) {
    write_text(folder.path() / (i == 0 ? std::string("relay_replay.json.damaged")
                                       : "relay_replay.json.damaged." + std::to_string(i)),
               "kept");
  }
  const ReplayStart start = open_replay_record(file, ReplayHistory::earlier, kNow);
  ASSERT_TRUE(start.held);
  EXPECT_EQ(*start.held, fmt::format("a damaged record could not be moved aside ({}.damaged and the 99 names after "
                                     "it are taken)",
                                     file.string()));
  EXPECT_EQ(read_text(file), "damaged");
  EXPECT_EQ(read_text(folder.path() / "relay_replay.json.damaged.99"), "kept");
}

}  // namespace
}  // namespace trovik
