/*
 * Tests the spoken side of announcements. speech_text filters a line down to letters, digits and
 * plain punctuation and caps it at 240 characters. announce_needs_you decides whether a pending
 * "needs you" announcement keeps waiting or is finished, and appends anything it says to a
 * caller-owned vector. Herds are built with voice_herd and the shared proceed screen.
 */
#include "core/voice/announce.h"

#include <gtest/gtest.h>

#include "tests/core/voice/voice_herd.h"

namespace trovik {
namespace {

using testing::voice_herd;

TEST(SpeechText, KeepsLettersDigitsAndPlainPunctuation) {
  struct Row {
    std::string in, out;
  };
  // Symbols such as stars, the prompt arrow and the euro sign are dropped, and so is an invalid
  // byte. Underscores, asterisks, angle brackets and tabs become spaces, runs of spaces collapse
  // to one, and leading dashes are removed.
  const Row rows[] = {
      {"--- Run   tests?", "Run tests?"},
      {"★★★", ""},
      {"  - - x", "x"},
      {"Do you want to proceed? ❯ 1. Yes", "Do you want to proceed? 1. Yes"},
      {"a_b*c <d> e=f \"g\" (h) 50% #1 @me & you + me; ok! x/y 'z'", "a b c d e=f \"g\" (h) 50% #1 @me & you + me; ok! x/y 'z'"},
      {"Ça coûte 5€\tnow", "Ça coûte 5 now"},
      {"bad \xff byte", "bad byte"},
  };
  for (const Row& row : rows) EXPECT_EQ(speech_text(row.in), row.out) << row.in;
  // The cap is 240 characters. It applies across mixed runs too: 150 a's followed by 150 b's keep
  // all the a's and 90 of the b's.
  EXPECT_EQ(speech_text(std::string(300, 'a')), std::string(240, 'a'));
  EXPECT_EQ(speech_text(std::string(150, 'a') + std::string(150, 'b')), std::string(150, 'a') + std::string(90, 'b'));
  // Characters, not bytes.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";
  std::string cut;
  for (int i = 0; i < 240; ++i) cut += "é";
  // 300 two-byte characters are cut to 240 whole characters (480 bytes), not to 240 bytes.
  EXPECT_EQ(speech_text(accents), cut);
}

// The entry records the pane, the time it was queued (10.0) and the screen revision seen then (7).
// A true result means keep waiting; false means the entry is finished, whether it was spoken or
// dropped. With the revision unchanged, 11.9 is still waiting and 12.0, two seconds after 10.0,
// speaks.
TEST(AnnounceNeedsYou, WaitsForTheNewScreenOrTwoSeconds) {
  Herd herd = voice_herd({{"w1:p1", "claude", std::nullopt, std::nullopt, AgentStatus::blocked,
                           testing::kProceedScreen}});
  herd.agents[0].screen_revision = 7;
  const PendingAnnouncement entry{"w1:p1", 10.0, 7};
  std::vector<std::string> spoken;

  EXPECT_TRUE(announce_needs_you(herd, 11.9, spoken, entry));
  EXPECT_TRUE(spoken.empty());
  EXPECT_FALSE(announce_needs_you(herd, 12.0, spoken, entry));
  EXPECT_EQ(spoken, (std::vector<std::string>{"claude needs you: Do you want to proceed?"}));

  // A screen read again is announced at once, with the question it shows.
  herd.agents[0].screen_revision = 8;
  spoken.clear();
  // Revision 8 differs from the entry's 7, so the announcement goes out at 10.1 without waiting
  // for the two seconds.
  EXPECT_FALSE(announce_needs_you(herd, 10.1, spoken, entry));
  EXPECT_EQ(spoken.size(), 1u);

  // No question on the screen: the label alone.
  herd.agents[0].screen.clear();
  herd.agents[0].name = "Api Fixer";
  spoken.clear();
  // When the agent has a name, that name is used as the label and is lower-cased, so "Api Fixer"
  // is spoken as "api fixer".
  EXPECT_FALSE(announce_needs_you(herd, 13.0, spoken, entry));
  EXPECT_EQ(spoken, (std::vector<std::string>{"api fixer needs you"}));

  // The agent has gone: dropped without a word.
  spoken.clear();
  EXPECT_FALSE(announce_needs_you(Herd{}, 10.1, spoken, entry));
  EXPECT_TRUE(spoken.empty());
}

}  // namespace
}  // namespace trovik
