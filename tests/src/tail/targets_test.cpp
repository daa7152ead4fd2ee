/*
 * Checks which agents of a Herd tail_targets turns into targets, in what order, and when a target
 * is sole. It also checks that trimmed_folder removes only trailing forward slashes. The agent
 * helper builds one Agent from a pane id, an optional agent name, a folder and a session.
 * expect_targets then compares each produced target's pane id and sole flag, in order, against an
 * expected list. The cases show that only claude and codex agents with a folder are followed. A
 * target is sole unless another followed agent has the same kind and the same trimmed folder, and
 * each target keeps its untrimmed folder.
 */
#include "src/tail/target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace trovik {
namespace {

Agent agent(std::string pane, std::optional<std::string> kind, std::optional<std::string> cwd,
            std::optional<AgentSession> session = std::nullopt) {
  Agent a;
  a.pane_id = std::move(pane);
  a.agent = std::move(kind);
  a.cwd = std::move(cwd);
  a.agent_session = std::move(session);
  return a;
}

struct Expect {
  std::string pane;
  bool sole;
};

void expect_targets(const Herd& herd, const std::vector<Expect>& expected) {
  const auto targets = tail_targets(herd);
  // ASSERT stops the test on a count mismatch, so the loop below never indexes past either vector.
  ASSERT_EQ(targets.size(), expected.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(targets[i].pane_id, expected[i].pane) << i;
    // Streaming the pane id shows which target failed the sole check.
    EXPECT_EQ(targets[i].sole, expected[i].sole) << targets[i].pane_id;
  }
}

TEST(TrimmedFolder, RemovesEveryTrailingSlashOnly) {
  EXPECT_EQ(trimmed_folder("/w/app"), "/w/app");
  EXPECT_EQ(trimmed_folder("/w/app/"), "/w/app");
  EXPECT_EQ(trimmed_folder("/w/app//"), "/w/app");
  // A backslash at the end is left alone, so a Windows-style path comes back unchanged.
  EXPECT_EQ(trimmed_folder("C:\\w\\"), "C:\\w\\");
  // The root is trimmed all the way to an empty string.
  EXPECT_EQ(trimmed_folder("/"), "");
}

TEST(TailTargets, FollowsClaudeAndCodexAgentsWithAFolder) {
  Herd herd;
  herd.agents = {
      agent("w1:p1", "claude", "/w/app", AgentSession{AgentSession::Kind::id, "abc"}),
      agent("w1:p2", "Codex-cli", "/w/app"),
      agent("w1:p3", "pi", "/w/app"),         // another kind
      agent("w1:p4", std::nullopt, "/w/app"),  // no agent name
      agent("w1:p5", "claude", std::nullopt),  // no folder
      agent("w1:p6", "clau", "/w/other"),
  };
  // Only p1 and p2 come out. Codex-cli counts as codex, while "clau" is not followed. Both targets
  // are sole because they share a folder but differ in kind.
  expect_targets(herd, {{"w1:p1", true}, {"w1:p2", true}});
  const auto targets = tail_targets(herd);
  EXPECT_EQ(targets[0].kind, TranscriptKind::claude);
  // The session is carried into the target as given.
  EXPECT_EQ(targets[0].session, (AgentSession{AgentSession::Kind::id, "abc"}));
  EXPECT_EQ(targets[1].kind, TranscriptKind::codex);
  EXPECT_EQ(targets[1].cwd, "/w/app");
}

TEST(TailTargets, SoleComparesKindAndTrimmedFolder) {
  Herd herd;
  herd.agents = {
      agent("a", "claude", "/w/app/"),   // same trimmed folder as b
      agent("b", "claude", "/w/app"),
      agent("c", "claude", "/w/app2"),
      agent("d", "codex", "/w/app"),     // other kind in the same folder
      agent("e", "claude", "/w/App"),    // byte for byte
      agent("f", "pi", "/w/app2"),       // not followed, not counted
  };
  // a and b match after trimming, so neither is sole. e differs only in letter case and stays
  // sole, so folders are compared byte for byte. f is not followed, so it does not make c share
  // its folder.
  expect_targets(herd, {{"a", false}, {"b", false}, {"c", true}, {"d", true}, {"e", true}});
  EXPECT_EQ(tail_targets(herd)[0].cwd, "/w/app/");  // untrimmed in the target
}

TEST(TailTarget, EqualOnlyWhenAllFieldsAre) {
  // The fields in the braces are session, pane id, cwd, kind and sole.
  const TailTarget base{AgentSession{AgentSession::Kind::id, "x"}, "p", "/w", TranscriptKind::claude, true};
  TailTarget other = base;
  EXPECT_EQ(base, other);
  // Same text but a different session kind is enough to differ.
  other.session = AgentSession{AgentSession::Kind::path, "x"};
  EXPECT_NE(base, other);
  other = base;
  other.session.reset();
  EXPECT_NE(base, other);
  other = base;
  other.sole = false;
  EXPECT_NE(base, other);
  other = base;
  // A trailing slash makes the targets unequal, so equality compares the folder as stored, not
  // trimmed.
  other.cwd = "/w/";
  EXPECT_NE(base, other);
}

}  // namespace
}  // namespace trovik
