/*
 * Tests the screen-reading rules that turn captured text into lines, read single lines as options
 * or markers, and join them into a ScreenQuestion of numbered choices and an ask. The ask is a
 * 16-digit hex fingerprint of the cleaned question block, and the Fnv1a64 test ties it to fnv1a64
 * for a one-line block. Table-driven cases pin the edge cases of each step, including spacing,
 * markers, invalid UTF-8, broken numbering and boxed layouts. question_text is always reached
 * through an agent built by agent_with_screen. The last two tests feed huge, malformed and seeded
 * random screens and check only invariants that must hold for any input.
 */
#include "core/herd/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "tests/core/herd/screen_testing.h"

namespace trovik {
namespace {

using testing::agent_with_screen;
using testing::expected_ask;
using testing::kDemoBlocked;

using Lines = std::vector<std::string>;
using std::nullopt;


// Accepts exactly 16 lowercase hex digits, the width of a 64-bit value written in hex. Uppercase
// letters or any other length fail, so "85944171f73967e8" passes but "85944171F73967E8" does not.
bool is_ask(const std::string& ask) {
  if (ask.size() != 16) return false;
  for (char c : ask) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The demo herd's timed layout question.
const Lines kDemoLayout{"● The usage page needs a layout. Two options fit the data:",
                        "",
                        "  Which layout?",
                        "  ❯ 1. Grid of cards",
                        "    2. One table",
                        "    3. Ask me later"};

// Pins the hash on fixed inputs so the literal asks checked further down stay meaningful. The last
// line ties expected_ask to the hash: a one-line block "foobar" gives the hash as 16 lowercase hex
// digits.
TEST(Fnv1a64, KnownVectors) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
  EXPECT_EQ(expected_ask({"foobar"}), "85944171f73967e8");
}

// Only "\n" and "\r\n" end a line, so a lone "\r" stays inside it. Trailing white space is cut,
// including U+00A0, U+3000 and U+2028, but leading spaces stay. Blank lines are dropped at the end
// only. The last n lines are kept after that drop, so "a\nb\nc\n\n" with n 2 gives b and c, and n
// 0 gives nothing. An invalid byte such as "\xff" survives and loses only the space after it.
TEST(ScreenLines, TrimsLinesAndDropsTheBlankTail) {
  struct Case {
    std::string_view text;
    std::size_t n;
    Lines lines;
  };
  for (const Case& c : {Case{"", 40, {}}, Case{"\n  \n\t\n\r\n", 40, {}}, Case{"a\n\nb\n\n\n", 40, {"a", "", "b"}},
                        Case{"a\r\nb  \r\n", 40, {"a", "b"}}, Case{"  lead\n", 40, {"  lead"}},
                        Case{"x\u00a0\u3000\u2028", 40, {"x"}}, Case{"\n\nx", 40, {"", "", "x"}},
                        Case{"a\nb\nc", 2, {"b", "c"}}, Case{"a\nb\nc\n\n", 2, {"b", "c"}}, Case{"a\nb", 0, {}},
                        Case{"a\rb", 40, {"a\rb"}}, Case{"\xff \n", 40, {"\xff"}}}) {
    EXPECT_EQ(screen_lines(c.text, c.n), c.lines) << c.text;
  }
  std::string fifty;
  Lines last_forty;
  for (int i = 1; i <= 50; ++i) {
    fifty += "line " + std::to_string(i) + "\n";
    if (i > 10) last_forty.push_back("line " + std::to_string(i));
  }
  EXPECT_EQ(screen_lines(fifty, 40), last_forty);
}

// Marker characters and white space are stripped from both ends, as in "│ ❯ 1. Yes  │" becoming
// "1. Yes". Markers inside the text stay, so "a > b" is unchanged. ⏺ and box corners are not
// markers. An invalid byte at the front, a truncated sequence at the back, or a leading escape
// sequence stops the trimming on that side.
TEST(TrimMarkers, RemovesMarkersAndWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view line, trimmed;
  };
  for (const Case& c : {Case{"│ ❯ 1. Yes  │", "1. Yes"}, Case{"> › → ┃ ║ ▶ ▸ ◉ ● ▌ ❯ text ●▌", "text"},
                        Case{"  >>> \t ", ""}, Case{"a > b", "a > b"}, Case{"❯\u00a0x\u3000", "x"},
                        Case{"⏺ done", "⏺ done"}, Case{"╭──╮", "╭──╮"}, Case{"\xff❯ x", "\xff❯ x"},
                        Case{"x ❯\xe2\x9d", "x ❯\xe2\x9d"}, Case{"\x1b[0m❯ 1. Yes", "\x1b[0m❯ 1. Yes"}, Case{"", ""}}) {
    EXPECT_EQ(trim_markers(c.line), c.trimmed) << c.line;
  }
}

TEST(ParseChoiceLine, ReadsOneDigitAFullStopOrParenAndASpace) {
  struct Case {
    std::string_view line;
    std::optional<ParsedChoice> choice;
  };
  const std::vector<Case> cases{
      {"❯ 1. Yes", ParsedChoice{1, "Yes"}},
      {"2. No, and tell Codex what to do differently (esc)",
       ParsedChoice{2, "No, and tell Codex what to do differently"}},
      {"  3)   Ask    me \t later  ", ParsedChoice{3, "Ask me later"}},
      {"│ 4. Boxed │", ParsedChoice{4, "Boxed"}},
      {"0. Zero", ParsedChoice{0, "Zero"}},
      {"1. (esc)", ParsedChoice{1, "(esc)"}},
      {"1. Yes (y)", ParsedChoice{1, "Yes"}},
      {"1. Yes ()", ParsedChoice{1, "Yes"}},
      {"1. Yes (abcde)", ParsedChoice{1, "Yes"}},
      {"1. Yes (abcdef)", ParsedChoice{1, "Yes (abcdef)"}},
      {"1. Yes (shift+tab)", ParsedChoice{1, "Yes (shift+tab)"}},
      {"1. a (b) (c)", ParsedChoice{1, "a (b)"}},
      {"1. Approve  (Y) Apply the proposed changes", ParsedChoice{1, "Approve (Y) Apply the proposed changes"}},
      {"1. Yes (\u00e9)", ParsedChoice{1, "Yes"}},  // "é)" is three bytes
      {"12. Twelve", nullopt},
      {"1.", nullopt},
      {"1.Yes", nullopt},
      {"1.   ", nullopt},
      {"1. \u00a0 ", nullopt},
      {"1.\u00a0Yes", nullopt},
      {"a. Yes", nullopt},
      {"1 - Yes", nullopt},
      {"Yes (y)", nullopt},
      {"\x1b[0m1. Yes", nullopt},
      {"", nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_choice_line(c.line), c.choice) << c.line;
}

// Each result is {line index, number, label}. Lines that are not options, such as descriptions or
// a footer after the list, are passed over. A second "1." starts the list again, so the lowest
// list wins. In TwoListsLowerCounts that list gives indices 4 and 5. An empty line, a gap, a
// repeated or trailing-zero number, or a raw line ending in "?" inside the list leaves no choices
// at all. "Why?  " and "│ Why? │" do not count, since the raw line does not end in "?".
TEST(ChoicesFromScreen, FindsTheLowestNumberedList) {
  struct Case {
    std::string_view name;
    Lines lines;
    std::vector<ChoiceLine> choices;
  };
  const std::vector<Case> cases{
      {"Plain", {"Q?", "❯ 1. A", "  2. B"}, {{1, 1, "A"}, {2, 2, "B"}}},
      {"DescriptionsPassedOver", {"Q?", "1. A", "   what A does", "2. B"}, {{1, 1, "A"}, {3, 2, "B"}}},
      {"FooterIgnored", {"1. A", "2. B", "", "Esc to cancel"}, {{0, 1, "A"}, {1, 2, "B"}}},
      {"BlankLineBetween", {"1. A", "", "2. B"}, {}},
      {"Gap", {"1. A", "3. C"}, {}},
      {"NoOne", {"2. B", "3. C"}, {}},
      {"TwoListsLowerCounts", {"1. x", "2. y", "", "Q?", "1. A", "2. B", "foot"}, {{4, 1, "A"}, {5, 2, "B"}}},
      {"RepeatedOneEndsTheScan", {"1. A", "1. B"}, {{1, 1, "B"}}},
      {"RepeatedTwo", {"1. A", "2. B", "2. C"}, {}},
      {"ZeroAtTheEnd", {"1. A", "0. Z"}, {}},
      {"QuestionLineEndsScan", {"1. A", "Why?", "2. B"}, {}},
      {"BoxedQuestionDoesNotEndScan", {"1. A", "│ Why? │", "2. B"}, {{0, 1, "A"}, {2, 2, "B"}}},
      {"TestIsOnTheLineAsHandedIn", {"1. A", "Why?  ", "2. B"}, {{0, 1, "A"}, {2, 2, "B"}}},
      {"Single", {"1. Only"}, {{0, 1, "Only"}}},
      {"Nine", {"1. a", "2. b", "3. c", "4. d", "5. e", "6. f", "7. g", "8. h", "9. i"},
       {{0, 1, "a"}, {1, 2, "b"}, {2, 3, "c"}, {3, 4, "d"}, {4, 5, "e"}, {5, 6, "f"}, {6, 7, "g"}, {7, 8, "h"},
        {8, 9, "i"}}},
      {"Empty", {}, {}},
      {"NoNumbers", {"just", "text?"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(choices_from_screen(c.lines), c.choices) << c.name;
}

// kDemoBlocked comes from screen_testing. The literal ask pins cleaning and hashing together, so a
// change to either shows up here even if expected_ask changes with it.
TEST(ScreenQuestion, DemoBlockedAgent) {
  const ScreenQuestion sq = screen_question(kDemoBlocked);
  EXPECT_EQ(sq.choices,
            (std::vector<Choice>{{"1", "Yes"}, {"2", "No, and tell Codex what to do differently"}}));
  // Cleaning keeps the "(esc)" that the label loses.
  const std::string ask = expected_ask({"Bash command", "bunx wrangler deploy --env staging",
                                        "Deploy the dashboard to the staging environment", "Do you want to proceed?",
                                        "1. Yes", "2. No, and tell Codex what to do differently (esc)"});
  EXPECT_EQ(sq.ask, ask);
  EXPECT_EQ(sq.ask, "98307a2e25a22086");
  // agent_screen_question over an agent holding the same lines gives an equal ScreenQuestion,
  // choices and ask alike.
  EXPECT_EQ(agent_screen_question(agent_with_screen(kDemoBlocked)), sq);
}

// The ● line stops the upward reach and the empty line below it is not collected, so the block is
// the question and its three options with the ❯ cursor trimmed away.
TEST(ScreenQuestion, DemoLayoutQuestion) {
  const ScreenQuestion sq = screen_question(kDemoLayout);
  EXPECT_EQ(sq.choices, (std::vector<Choice>{{"1", "Grid of cards"}, {"2", "One table"}, {"3", "Ask me later"}}));
  EXPECT_EQ(sq.ask, expected_ask({"Which layout?", "1. Grid of cards", "2. One table", "3. Ask me later"}));
  EXPECT_EQ(sq.ask, "727e64e33ec51530");
}

// Screens and the cleaned question block whose fingerprint is the ask.
struct BlockCase {
  // Used as the test-name suffix and by PrintTo, so each name must be a valid gtest identifier and
  // unique within the suite.
  std::string_view name;
  Lines lines;
  std::vector<std::string> block;  // empty: the ask is empty
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class QuestionBlock : public ::testing::TestWithParam<BlockCase> {};

// An empty expected block means the ask must be the empty string. Such a case never calls
// expected_ask with zero lines.
TEST_P(QuestionBlock, IsFingerprinted) {
  const BlockCase& c = GetParam();
  const std::string ask = screen_question(c.lines).ask;
  if (c.block.empty()) {
    EXPECT_EQ(ask, "");
  } else {
    EXPECT_EQ(ask, expected_ask(c.block));
  }
}

// Plain distinct lines "l0", "l1", and so on. None of them is an option, a question or a stop, so
// only the 40-line reach of the block applies. For 60 lines, numbered_block(20, 60) expects "l20"
// to "l59".
Lines numbered_lines(int count) {
  Lines lines;
  for (int i = 0; i < count; ++i) lines.push_back("l" + std::to_string(i));
  return lines;
}

// The range is half-open: from is included and to is left out.
std::vector<std::string> numbered_block(int from, int to) {
  std::vector<std::string> block;
  for (int i = from; i < to; ++i) block.push_back("l" + std::to_string(i));
  return block;
}

// The block reaches up from the question line, or from the first option when there is no question.
// It stops at a stop line, which is not collected (⏺, ┌, ╭, ●), or at two empty lines in a row.
// Single empty lines are dropped, and every line is trimmed with its inner spacing collapsed. All
// lines below, footers included, are added. A screen left with nothing after trimming gives an
// empty ask.
INSTANTIATE_TEST_SUITE_P(
    Herd, QuestionBlock,
    ::testing::Values(
        // The boxed line ends with a bar, so q is the first option line.
        BlockCase{"Boxed",
                  {"╭──────────╮", "│ Pick one? │", "│ ❯ 1. Yes  │", "│   2. No   │", "╰──────────╯"},
                  {"Pick one?", "1. Yes", "2. No", "╰──────────╯"}},
        BlockCase{"TwoEmptyLinesEndTheBlock", {"context", "", "", "Q?", "1. A"}, {"Q?", "1. A"}},
        BlockCase{"OneEmptyLineDoesNot", {"context", "", "Q?", "1. A"}, {"context", "Q?", "1. A"}},
        BlockCase{"FooterBelowChoicesCounts", {"Q?", "1. A", "2. B", "", "  Esc to cancel  "},
                  {"Q?", "1. A", "2. B", "Esc to cancel"}},
        BlockCase{"BetweenQuestionAndChoices", {"Q?", "", "some   note", "1. A"}, {"Q?", "some note", "1. A"}},
        BlockCase{"NoQuestionUsesFirstChoice", {"● stop", "intro", "1. A", "2. B"}, {"intro", "1. A", "2. B"}},
        BlockCase{"StopsAreNotCollected", {"⏺ x", "a", "┌ y", "b", "Q?", "1. A"}, {"b", "Q?", "1. A"}},
        BlockCase{"NoChoicesLastQuestion", {"a", "Ask?", "tail", "", "end"}, {"a", "Ask?", "tail", "end"}},
        BlockCase{"NoChoicesNoQuestion", {"● done", "line a", "  line  b  "}, {"line a", "line b"}},
        BlockCase{"FortyLinesAboveTheEnd", numbered_lines(60), numbered_block(20, 60)},
        BlockCase{"EmptyScreen", {}, {}},
        BlockCase{"BlankScreen", {"", "   ", "\t"}, {}},
        BlockCase{"OnlyMarkers", {"❯", "│ │", "  >  "}, {}},
        BlockCase{"TrailingSpaceRemovedFirst", {"Q?   ", "1. A  ", "2. B \t"}, {"Q?", "1. A", "2. B"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The ask depends on the text alone. Moving the cursor, changing markers or changing spacing keeps
// it, and so do trailing empty lines. A changed label or an extra hint line at the bottom changes
// it.
TEST(ScreenQuestion, AskFollowsTheTextNotTheCursorOrSpacing) {
  const std::string base = screen_question({"Q?", "❯ 1. A", "  2. B"}).ask;
  EXPECT_TRUE(is_ask(base));
  EXPECT_EQ(screen_question({"Q?", "  1. A", "❯ 2. B"}).ask, base);
  EXPECT_EQ(screen_question({"  Q?", "> 1.   A", "   2.  B   "}).ask, base);
  EXPECT_NE(screen_question({"Q?", "❯ 1. A", "  2. C"}).ask, base);
  EXPECT_NE(screen_question({"Q?", "❯ 1. A", "  2. B", "hint"}).ask, base);
  EXPECT_EQ(screen_question({"Q?", "❯ 1. A", "  2. B", "", ""}).ask, base);
}

// With choices, boxed bar lines above them join into one text, at most six lines and with spacing
// collapsed. A blank bar line between text lines ends the join, but one below the text is passed
// over. Without a box, the nearest "?" line above, skipping rules, keeps its spacing. Failing
// that, a ":" lead-in is used, then the cursor line, then the last line, unless a "?" line stands
// below the choices. Without choices, the last "?" line wins, then the text after ❯, then the last
// line with text. An empty screen gives nullopt.
TEST(QuestionText, FindsTheQuestionByItsSteps) {
  struct Case {
    std::string_view name;
    Lines lines;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases{
      {"DemoBlocked", kDemoBlocked, "Do you want to proceed?"},
      {"DemoLayout", kDemoLayout, "Which layout?"},
      {"Boxed", {"╭────╮", "│ Pick   one? │", "│ ❯ 1. Yes │", "│ 2. No │", "╰────╯"}, "Pick one?"},
      {"BoxedTwoLines", {"╭───╮", "│ Allow this  │", "│ command? │", "│ 1. Yes │", "╰───╯"}, "Allow this command?"},
      {"BoxedBlankBarBelowPassed", {"│ Top │", "│ Q here │", "│     │", "", "│ 1. Yes │"}, "Top Q here"},
      {"BoxedBlankBarBetweenEnds", {"│ Top │", "│   │", "│ Q here │", "│ 1. Yes │"}, "Q here"},
      {"BoxedAtMostSix", {"│ a │", "│ b │", "│ c │", "│ d │", "│ e │", "│ f │", "│ g │", "│ h │", "│ 1. Yes │"},
       "c d e f g h"},
      {"QuestionAboveKeepsItsSpacing", {"●  Do   you   agree?  ", "1. Yes"}, "Do   you   agree?"},
      {"QuestionAboveSkipsRules", {"Real question?", "", "───", "1. Yes"}, "Real question?"},
      {"LeadIn", {"  Choose   one:  ", "", "1. A", "2. B"}, "Choose one:"},
      {"LeadInPassesBorders", {"Pick:", "+---+", "1. A"}, "Pick:"},
      {"NoLeadInFallsBackToCursorLine", {"Some text", "❯ 1. Yes", "  2. No"}, "1. Yes"},
      {"NoLeadInFallsBackToLastLine", {"Some text", "1. Yes", "2. No"}, "2. No"},
      {"QuestionBelowChoices", {"intro", "1. A", "2. B", "  Really?  "}, "Really?"},
      {"NoChoicesLastQuestion", {"a?", "b?", "c"}, "b?"},
      {"NoChoicesPrompt", {"x", "  ❯ hello  ", "y"}, "hello"},
      {"NoChoicesPromptMarksRepeated", {"❯❯\u00a0x"}, "x"},
      {"PromptOnlyGivesEmptyText", {"x", "❯", ""}, ""},
      {"LastLineWithText", {"abc", "  def  ", ""}, "def"},
      {"BlankScreen", {"", "  "}, nullopt},
      {"NoLines", {}, nullopt},
      {"EmptyQuestionWithChoices", {"1. A", "2. B", "❯"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(question_text(agent_with_screen(c.lines)), c.text) << c.name;
}

// Spaces and the border characters + - ─ ━ ┌ ┐ └ ┘ ╌ ═ ╭ ╮ ╯ ╰ carry no content. The vertical bar
// │, tabs, U+00A0, invalid bytes and anything else do. So a rule of "───" is empty, while "--a--"
// has content.
TEST(HasContent, BorderCharactersAreNoContent) {
  struct Case {
    std::string_view text;
    bool content;
  };
  for (const Case& c : {Case{"", false}, Case{"   ", false}, Case{"+-─━┌┐└┘╌═╭╮╯╰ ", false}, Case{"│", true},
                        Case{"\t", true}, Case{"\u00a0", true}, Case{"--a--", true}, Case{"\xff", true},
                        Case{"?", true}}) {
    EXPECT_EQ(has_content(c.text), c.content) << c.text;
  }
}

TEST(CleanDisplayText, DropsControlCharactersButTabAndLineFeed) {
  struct Case {
    std::string_view in, out;
  };
  // "\x07" "e" is split into two literals because "\x07e" would be read as one hex escape. The
  // std::string_view with length 3 is needed to carry a NUL into the input.
  for (const Case& c : {Case{"a\tb\nc\rd\x07" "e", "a\tb\ncde"}, Case{std::string_view("x\0y", 3), "xy"},
                        Case{"\x1b[31mred\x7f", "[31mred"}, Case{"\u0085\u009f\u00a0\u00e9", "\u00a0\u00e9"},
                        Case{"\x0b\x0c\x1f ok", " ok"}, Case{"\xff\xc2", "\xff\xc2"}, Case{"", ""}}) {
    // C0 controls other than tab and line feed are removed, along with DEL and the two-byte C1
    // controls U+0085 to U+009F. U+00A0, é and invalid bytes pass through. An escape loses only
    // its ESC byte, so "[31m" remains.
    EXPECT_EQ(clean_display_text(c.in), c.out);
  }
}

// Large and malformed screens: every function finishes and keeps its promises.
TEST(ScreenInput, HugeAndMalformedScreens) {
  // Each odd line is 100000 bytes or more, or 25000 three-byte markers, and each is used twice as
  // a two-line screen. The checks only require that every call returns and that its results keep
  // their form.
  const std::string wide(100000, 'x');
  std::string marks;
  for (int i = 0; i < 25000; ++i) marks += "❯";
  const Lines odd{wide, marks, "1. " + std::string(100000, ' ') + "x", std::string(100000, '\xff'),
                  std::string(50000, '\xe2'), std::string(60000, ' ') + "?", "│" + wide + "│"};
  for (const std::string& line : odd) {
    const Lines lines{line, line};
    const ScreenQuestion sq = screen_question(lines);
    EXPECT_TRUE(sq.ask.empty() || is_ask(sq.ask));
    (void)question_text(agent_with_screen(lines));
    EXPECT_LE(trim_markers(line).size(), line.size());
  }
  // The run of 100000 spaces collapses, so the option line still parses as option 1 with label
  // "x".
  EXPECT_EQ(parse_choice_line(odd[2]), (ParsedChoice{1, "x"}));

  std::string tall;
  for (int i = 0; i < 10000; ++i) tall += (i % 3 == 0 ? "  1. option\n" : "why?\n");
  const Lines all = screen_lines(tall, 10000);
  EXPECT_EQ(all.size(), 10000u);
  EXPECT_EQ(screen_lines(tall, 40).size(), 40u);
  EXPECT_TRUE(is_ask(screen_question(all).ask));
  EXPECT_EQ(question_text(agent_with_screen(all)), "why?");
}

// Random screens made of the characters the rules care about: the results
// keep their invariants and nothing breaks.
TEST(ScreenInput, RandomScreensKeepTheInvariants) {
  const std::vector<std::string> pieces{" ",  "  ", "\t", "\r", "\n", "\n", "\n", "1. ", "2. ", "3) ", "0. ",
                                        "9. ", "?",  ":",  "❯",  "│",  "╭",  "●",  "⏺",  "─",  "(esc)", " (y)",
                                        "a",  "Yes", "\xff", "\xe2\x9d", "\u00a0", "\u0085", ">", "▌"};
  // A fixed seed makes a failing round reproducible from its printed text. Each round joins 0 to
  // 59 pieces, and "\n" is listed three times so multi-line screens are common.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 60);
    for (int i = 0; i < len; ++i) text += pieces[rng() % pieces.size()];
    const Lines lines = screen_lines(text, 40);
    // Whatever the input, screen_lines gives at most n lines, never ends on an empty one, and ends
    // no line in white space that trim_end would cut.
    ASSERT_LE(lines.size(), 40u);
    if (!lines.empty()) {
      ASSERT_FALSE(lines.back().empty()) << text;
    }
    for (const std::string& l : lines) ASSERT_EQ(trim_end(l), l) << text;

    const ScreenQuestion sq = screen_question(lines);
    ASSERT_TRUE(sq.ask.empty() || is_ask(sq.ask)) << text;
    // Choice keys must count "1", "2", "3" and so on from the first choice, each with a non-empty
    // label.
    for (std::size_t i = 0; i < sq.choices.size(); ++i) {
      ASSERT_EQ(sq.choices[i].key, std::to_string(i + 1)) << text;
      ASSERT_FALSE(sq.choices[i].label.empty()) << text;
    }
    const auto q = question_text(agent_with_screen(lines));
    // question_text gives a value exactly when the screen has at least one line.
    ASSERT_EQ(q.has_value(), !lines.empty()) << text;
    (void)has_content(text);
    const std::string clean = clean_display_text(text);
    // clean_display_text never leaves a carriage return in its output.
    ASSERT_EQ(clean.find('\r'), std::string::npos);
  }
}

}  // namespace
}  // namespace trovik
