/*
 * Tests how a transcribed utterance becomes a VoiceCommand. interpret_voice takes a herd, the
 * front pane and the text, and returns Keys to press, a Prompt to type, a Note to show, or
 * Silence. The parameterized table follows the interpreter's steps in order: misheard names are
 * mended, bracketed noise is dropped, and an addressee is found by a name before a comma, after
 * "tell", or as exact first words, with the front agent used otherwise. The remaining tests cover
 * the helpers: heard_words, name_match, agent_by_name, choice_word, command_text and
 * edit_distance.
 */
#include "core/voice/spoken_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/voice/heard_words.h"
#include "tests/core/voice/voice_herd.h"

namespace trovik {
namespace {

using testing::VoiceAgent;
using testing::voice_herd;
constexpr auto blocked = AgentStatus::blocked;
constexpr auto done = AgentStatus::done;
constexpr auto working = AgentStatus::working;
constexpr auto idle = AgentStatus::idle;

using Keys = VoiceCommand::Keys;
using Prompt = VoiceCommand::Prompt;
using Note = VoiceCommand::Note;
using Silence = VoiceCommand::Silence;

// One table row: the transcript, the herd as VoiceAgent rows, the front pane (nullopt when there
// is none) and the command expected.
struct Case {
  std::string said;
  std::vector<VoiceAgent> herd;
  std::optional<std::string> front;
  VoiceCommand expected;
};

// GoogleTest picks up this PrintTo, so a failing parameter is shown by its spoken text rather than
// as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.said << '"'; }

class InterpretVoice : public ::testing::TestWithParam<Case> {};

TEST_P(InterpretVoice, GivesTheCommand) {
  const Case& c = GetParam();
  EXPECT_EQ(interpret_voice(voice_herd(c.herd), c.front, c.said), c.expected);
}

const std::vector<VoiceAgent> kClaudeBlocked{{"w1:p1", "claude", std::nullopt, "/src/api", blocked}};
const std::vector<VoiceAgent> kClaudeWorking{{"w1:p1", "claude", std::nullopt, "/src/api", working}};
const std::vector<VoiceAgent> kTwo{{"w1:p1", "claude", std::nullopt, "/src/api", blocked},
                                   {"w1:p2", "codex", std::nullopt, "/src/web", idle}};
// In this herd both agents share the kind "codex", so that name alone is ambiguous and only the
// folders "api" and "web" tell them apart.
const std::vector<VoiceAgent> kTwoCodex{{"w1:p1", "codex", std::nullopt, "/src/api", idle},
                                        {"w1:p2", "codex", std::nullopt, "/src/web", idle}};

// A choice word sent to a blocked agent becomes Keys ("yes" gives 1, "no" gives esc, "return"
// gives enter). The same words sent to a working agent become a Prompt. Unaddressed text that is
// not a choice and targets a blocked or working front gets a Note asking for a name, while an idle
// or done front receives it as a Prompt with spaces collapsed.
INSTANTIATE_TEST_SUITE_P(
    Examples, InterpretVoice,
    ::testing::Values(
        // Nothing but noise.
        Case{"[BLANK_AUDIO]", kTwo, "w1:p1", {Silence{}}},
        Case{"(wind blowing)", kTwo, "w1:p1", {Silence{}}},
        Case{"  ...  ", kTwo, "w1:p1", {Silence{}}},
        Case{") two", kClaudeBlocked, "w1:p1", {Keys{"w1:p1", "2"}}},  // an unmatched closer changes nothing
        Case{"((a) b) 2", kClaudeBlocked, "w1:p1", {Keys{"w1:p1", "2"}}},
        // A name before the first comma, after a filler.
        Case{"hey claude, yes", kClaudeBlocked, "w1:p1", {Keys{"w1:p1", "1"}}},
        Case{"hey claude, yes", kClaudeWorking, "w1:p1", {Prompt{"w1:p1", "yes"}}},
        Case{"Okay claude,-: run it", kClaudeWorking, "w1:p1", {Prompt{"w1:p1", "run it"}}},
        Case{"codex, stop", kTwoCodex, "w1:p1", {Note{"2 agents answer to \"codex\": say the name or the project"}}},
        Case{"web, run the tests", kTwoCodex, "w1:p1", {Prompt{"w1:p2", "run the tests"}}},
        Case{"claude,", kTwo, "w1:p2", {Note{"what should CLAUDE do?"}}},
        // A comma that names nobody: the whole rest goes on to the quiet lookup.
        Case{"well, claude 2", kTwo, "w1:p2", {Prompt{"w1:p2", "well, claude 2"}}},
        // "tell ".
        Case{"tell codex to run the tests", kTwo, "w1:p1", {Prompt{"w1:p2", "run the tests"}}},
        Case{"Tell codex that it is late", kTwo, "w1:p1", {Prompt{"w1:p2", "it is late"}}},
        Case{"tell codex", kTwo, "w1:p1", {Note{"what should CODEX do?"}}},
        Case{"tell the api agent to run", kTwo, "w1:p2", {Prompt{"w1:p2", "tell the api agent to run"}}},
        Case{"tell api to run the tests", kTwo, "w1:p2", {Prompt{"w1:p1", "run the tests"}}},
        Case{"tell w1 p2 to go", kTwo, "w1:p1", {Prompt{"w1:p2", "go"}}},
        // The first words, exact only.
        Case{"claude 2", kTwo, "w1:p2", {Keys{"w1:p1", "2"}}},
        Case{"claude", kTwo, "w1:p2", {Prompt{"w1:p2", "claude"}}},  // no command: goes to the front
        Case{"claud 2", kTwo, "w1:p2", {Prompt{"w1:p2", "claud 2"}}},
        Case{"api run the tests", kTwo, "w1:p2", {Prompt{"w1:p2", "api run the tests"}}},
        // The front agent.
        Case{"Option two.", kClaudeBlocked, "w1:p1", {Keys{"w1:p1", "2"}}},
        Case{"Option two.", {{"w1:p1", "claude", std::nullopt, "/src/api", done}}, "w1:p1",
             {Note{"nobody is waiting for an answer"}}},
        Case{"2", kClaudeBlocked, "w1:p1", {Keys{"w1:p1", "2"}}},
        Case{"ok 2", kClaudeBlocked, "w1:p1", {Note{"say which agent: \"claude, ok 2\""}}},
        Case{"ok 2", {{"w1:p1", "claude", std::nullopt, "/src/api", idle}}, "w1:p1", {Prompt{"w1:p1", "ok 2"}}},
        Case{"no", kClaudeBlocked, "w1:p1", {Keys{"w1:p1", "esc"}}},
        Case{"return", kClaudeBlocked, "w1:p1", {Keys{"w1:p1", "enter"}}},
        Case{"run   the\ttests", {{"w1:p1", "claude", std::nullopt, "/src/api", done}}, "w1:p1",
             {Prompt{"w1:p1", "run the tests"}}},
        Case{"run the tests", kClaudeWorking, "w1:p1", {Note{"say which agent: \"claude, run the tests\""}}},
        Case{"run the tests", {}, std::nullopt, {Note{"no agents to talk to"}}},
        Case{"run the tests", kTwo, "w9:p9", {Note{"the agent at the front is gone"}}},
        // Misheard names are mended before anything else.
        Case{"Throw-vik, what's new?", {{"w1:p1", "claude", "trovik", "/src/api", idle}}, "w1:p1",
             {Prompt{"w1:p1", "what's new?"}}},
        Case{"clawed, yes", kClaudeBlocked, "w1:p1", {Keys{"w1:p1", "1"}}},
        Case{"codecs, yes", kTwo, "w1:p1", {Prompt{"w1:p2", "yes"}}},
        Case{"code x, go on", kTwo, "w1:p1", {Prompt{"w1:p2", "go on"}}}));

// Spelled-out, split, hyphenated and misheard forms are replaced by the canonical names, and the
// longest matching run of words wins. Punctuation that follows a run is kept. A joined "throwvik"
// is left alone while "Throw-vik" is mended. Empty text and pure punctuation come back unchanged.
TEST(FixHeardWords, MendsTheProductNames) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"Throw-vik, what's new?", "TROVIK, what's new?"},
      {"t r o v i k", "TROVIK"},  // six words beat five
      {"t r o v i", "TROVIK"},
      {"T. R. vik!", "TROVIK!"},
      {"the trovick bar and moon shine", "the TROVIK bar and Moonshine"},
      {"ask tav ro or ta-vro or tavra", "ask Tavro or Tavro or Tavro"},
      {"CLAWED said", "Claude said"},
      {"three vik 3 vik", "TROVIK TROVIK"},
      {"throwvik", "throwvik"},
      {"...", "..."},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(fix_heard_words(row.in), row.out) << row.in;
}

TEST(HeardWords, RunsOfLettersAndDigitsLowerCased) {
  // Words are runs of letters or digits, lower-cased. Punctuation, a colon or an invalid byte ends
  // a word, so "w2:p1" gives two words. Non-ASCII letters are lower-cased too, and "½" counts as a
  // word.
  EXPECT_EQ(heard_words("Hello, World 42!"), (std::vector<std::string>{"hello", "world", "42"}));
  EXPECT_EQ(heard_words("ÉCOLE straße-Ünï"), (std::vector<std::string>{"école", "straße", "ünï"}));
  EXPECT_EQ(heard_words("w2:p1"), (std::vector<std::string>{"w2", "p1"}));
  EXPECT_EQ(heard_words("½ \xff ok"), (std::vector<std::string>{"½", "ok"}));
  EXPECT_TRUE(heard_words(" -- ").empty());
}

// Scores: 3 for an exact match, 2 for a prefix of at least 4 bytes, 1 for a near miss. The edits
// allowed grow with the length of the name. One edit is accepted for "codex" but two are not, two
// edits are accepted for the ten-letter "typescript", and for the two-letter "pi" any edit is too
// many.
TEST(NameMatch, ScoresExactPrefixAndNearMisses) {
  struct Row {
    std::string heard, candidate;
    std::optional<int> score;
  };
  const Row rows[] = {
      {"claude", "claude", 3}, {"claud", "claude", 2},    {"claudy", "claude", 1}, {"clau", "claude", 2},
      {"cla", "claude", std::nullopt},  // a prefix needs 4 bytes; 3 edits away
      {"pie", "pi", std::nullopt},      {"pi", "pi", 3},   {"px", "pi", std::nullopt},
      {"codx", "codex", 1},  {"cdx", "codex", std::nullopt}, {"typescrip", "typescript", 2},
      {"typscrpt", "typescript", 1},  // two edits on a long name
      {"typscrpt", "types", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(name_match(row.heard, row.candidate), row.score) << row.heard;
}

TEST(AgentByName, AliasesKindsAndQuietLookups) {
  const Herd herd = voice_herd({{"w1:p1", "pi", std::nullopt, "/src/api", idle},
                                {"w1:p2", "hermes", "Hermes", "/src/web", idle},
                                {"w1:p3", "claude", std::nullopt, "/src/infra", idle, {}, "Claude Code"}});
  // With Quiet::no, near misses, folders and pane ids spoken as words ("w1 p3") all find an agent.
  // With Quiet::yes, the folder, the pane id and the prefix "claud" find nobody, while a one-edit
  // miss of a name and the display name "Claude Code" still match.
  EXPECT_EQ(agent_by_name(herd, "pie", Quiet::no).agent()->pane_id, "w1:p1");
  EXPECT_EQ(agent_by_name(herd, "hermies", Quiet::yes).agent()->pane_id, "w1:p2");
  EXPECT_EQ(agent_by_name(herd, "Claude Code", Quiet::yes).agent()->pane_id, "w1:p3");
  EXPECT_EQ(agent_by_name(herd, "infra", Quiet::no).agent()->pane_id, "w1:p3");
  EXPECT_TRUE(agent_by_name(herd, "infra", Quiet::yes).none());  // folders need "tell" or a comma
  EXPECT_TRUE(agent_by_name(herd, "w1 p3", Quiet::yes).none());
  EXPECT_EQ(agent_by_name(herd, "w1 p3", Quiet::no).agent()->pane_id, "w1:p3");
  EXPECT_TRUE(agent_by_name(herd, "claud", Quiet::yes).none());
  EXPECT_TRUE(agent_by_name(herd, " !? ", Quiet::no).none());
}

TEST(ChoiceWord, SpokenChoices) {
  struct Row {
    std::string text;
    std::optional<std::string> key;
  };
  // One choice is accepted, optionally after "number" or "option" and optionally followed by
  // "please" and punctuation. The homophone "too" means 2, ordinals count, and only 1 to 9 are
  // keys. Any extra word, as in "ok 2" or "yes yes", gives nullopt.
  const Row rows[] = {
      {"1", "1"},       {"9", "9"},           {"One.", "1"},     {"yes please", "1"}, {"Yes, please!", "1"},
      {"too", "2"},     {"third", "3"},       {"number four", "4"}, {"Option 5", "5"},  {"sixth", "6"},
      {"seventh", "7"}, {"eight", "8"},       {"ninth", "9"},    {"Nope", "esc"},     {"cancel", "esc"},
      {"Escape", "esc"}, {"enter", "enter"},  {"return", "enter"}, {"0", std::nullopt}, {"10", std::nullopt},
      {"option", std::nullopt}, {"option option two", std::nullopt}, {"ok 2", std::nullopt},
      {"yes yes", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(choice_word(row.text), row.key) << row.text;
}

TEST(CommandText, DropsLeadingPunctuationAndSpace) {
  // Spaces on both sides of the first run of marks go too, which is why "  ,-: run" loses
  // everything up to "run".
  EXPECT_EQ(command_text("  ,-: run"), "run");
  EXPECT_EQ(command_text(" , - run"), "- run");  // only the first run of marks goes
  EXPECT_EQ(command_text("run, now"), "run, now");
  EXPECT_EQ(command_text(" ,"), "");
}

TEST(EditDistance, CountsCharactersNotBytes) {
  // "école" against "ecole" is one edit, even though the é spans two bytes.
  EXPECT_EQ(edit_distance("école", "ecole"), 1u);
  EXPECT_EQ(edit_distance("", "abc"), 3u);
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
}

}  // namespace
}  // namespace trovik
