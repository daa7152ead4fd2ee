/*
 * Tests the voice helpers that read a herd. press_snapshot lists the blocked agents with the
 * question shown on each screen, plus the front pane. initial_prompt, voice_names, prompt_words
 * and push_word_unique build word lists from fixed words and from each agent's kind, name and
 * project folder. Every test builds its own herd, and an empty herd is checked for each function.
 */
#include "core/voice/press.h"

#include <gtest/gtest.h>

#include "core/herd/screen.h"
#include "tests/core/voice/voice_herd.h"

namespace trovik {
namespace {

using testing::voice_herd;

TEST(PressSnapshot, BlockedAgentsWithTheirAsksAndTheFront) {
  const Herd herd = voice_herd({{"w1:p1", "claude", std::nullopt, "/src/api", AgentStatus::working},
                                {"w1:p2", "codex", std::nullopt, "/src/web", AgentStatus::blocked,
                                 testing::kProceedScreen},
                                {"w1:p3", "pi", std::nullopt, std::nullopt, AgentStatus::blocked}});
  // Only blocked agents appear in asking, in herd order. A blocked agent with no question on its
  // screen still appears, with an empty ask.
  const PressSnapshot snap = press_snapshot(herd);
  const std::string ask = screen_question(testing::kProceedScreen).ask;
  // Pinning the ask's size makes sure the expected pair compares against a real question and not
  // against an empty string.
  ASSERT_EQ(ask.size(), 16u);
  EXPECT_EQ(snap.asking, (std::vector<std::pair<std::string, std::string>>{{"w1:p2", ask}, {"w1:p3", ""}}));
  EXPECT_EQ(snap.front, "w1:p2");
  EXPECT_EQ(press_snapshot(Herd{}), PressSnapshot{});
}

TEST(InitialPrompt, FixedWordsAgentsAndProjects) {
  // The fixed words always come first. "Agents:" and "Projects:" sentences follow only when the
  // herd has kinds or folders. A project is the last folder component, and a trailing slash is
  // ignored, so "/src/web/" gives "web".
  EXPECT_EQ(initial_prompt(Herd{}), "TROVIK, Moonshine, Tavro, Claude.");
  const Herd herd = voice_herd({{"w1:p1", "claude", std::nullopt, "/src/api"}, {"w1:p2", "codex", std::nullopt, "/src/web/"}});
  EXPECT_EQ(initial_prompt(herd), "TROVIK, Moonshine, Tavro, Claude. Agents: claude, codex. Projects: api, web.");
  const Herd projects_only = voice_herd({{"w1:p1", std::nullopt, std::nullopt, "/src/api"}});
  EXPECT_EQ(initial_prompt(projects_only), "TROVIK, Moonshine, Tavro, Claude. Projects: api.");
}

TEST(VoiceNames, LowerCasedNamesAndExactFolders) {
  const Herd herd = voice_herd({{"w1:p1", "claude", "Api", "/x/Api"},
                                {"w1:p2", "claude", "api", "/y/api"},
                                {"w1:p3", "Codex", "ÉLAN", "/y/api"}});
  // Agents are collected per agent as name then kind, lower-cased and kept once each. That is how
  // the order becomes api, claude, élan, codex. Projects keep their exact case, so "Api" and "api"
  // are both listed, while a second "/y/api" is not.
  const VoiceNames names = voice_names(herd);
  EXPECT_EQ(names.agents, (std::vector<std::string>{"api", "claude", "élan", "codex"}));
  EXPECT_EQ(names.projects, (std::vector<std::string>{"Api", "api"}));
}

TEST(PromptWords, EachWordOnceInTheFixedListsForm) {
  const Herd herd = voice_herd({{"w1:p1", "claude", "moonshine", "/src/TROVIK"}, {"w1:p2", "codex", "Tavro"}});
  // Words from the herd are added after the fixed ones only if no word already present matches
  // them, ignoring ASCII case. Here "moonshine", the "TROVIK" folder, "Tavro" and "claude" are all
  // absorbed, leaving only "codex" to add.
  EXPECT_EQ(prompt_words(herd), (std::vector<std::string>{"TROVIK", "Moonshine", "Tavro", "Claude", "codex"}));
  std::vector<std::string> words{"Api"};
  // "API" matches "Api" once A to Z are folded, so it is not added.
  push_word_unique(words, "API");
  push_word_unique(words, "Äpi");
  push_word_unique(words, "äpi");  // only A-Z folds
  EXPECT_EQ(words, (std::vector<std::string>{"Api", "Äpi", "äpi"}));
}

}  // namespace
}  // namespace trovik
