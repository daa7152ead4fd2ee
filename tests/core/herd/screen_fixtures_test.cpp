// Real permission and approval screens of Claude Code and Codex, read in
// place from the shared fixtures: what the screen rules make of them.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/herd/screen.h"
#include "tests/support/fixtures.h"
#include "tests/core/herd/screen_testing.h"

namespace trovik {
namespace {

using testing::agent_with_screen;
using testing::expected_ask;

using Lines = std::vector<std::string>;

// Builds the long separator lines the fixtures contain by appending piece times times, and returns
// an empty string when times is 0. The count is in pieces, not bytes: "─" takes three bytes in
// UTF-8, so repeat("─", 120) is 360 bytes long.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}


// These rule and dash lines appear word for word in the expected blocks below. A line made only of
// box characters is cut from the block only when it is a stop line, so a plain rule still enters
// it.
const std::string kRule120 = repeat("─", 120);
const std::string kDash120 = repeat("╌", 120);
const std::string kRule80 = repeat("─", 80);
const std::string kDash80 = repeat("╌", 80);
const std::string kRule348 = repeat("─", 348);
// The banner lines of the first three fixture cases. They stand above the rule, and nothing
// between them and the question is an empty pair or a stop line, so they belong to the expected
// block.
const std::string kBanner1 = "▐▛███▜▌ Claude Code v2.1.12";
const std::string kBanner2 = "▝▜█████▛▘ Haiku 4.5 · Claude Max";
const std::string kBanner3 = "▘▘ ▝▝ ~/Developer/claudeless";
// This choice label is shared by the edit and write captures. The expected block lines write it as
// "2. " + kAllEdits because the block keeps the option number, while the Choice holds the key and
// the label apart.
const std::string kAllEdits = "Yes, allow all edits during this session (shift+tab)";

// One fixture file and what the screen rules should make of it. choices holds the key and label
// pairs from screen_question, and question holds the question_text result, where nullopt would
// mean no text. block is passed to expected_ask, so the test compares fingerprints, not the lines
// themselves.
struct FixtureCase {
  std::string_view file;
  std::vector<Choice> choices;
  std::optional<std::string> question;
  std::vector<std::string> block;  // the cleaned question block
};

// gtest prints a parameter with this overload. Printing only the file name keeps failure messages
// short instead of dumping every choice and block line.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class FixtureScreen : public ::testing::TestWithParam<FixtureCase> {};

// Reads one captured screen and checks three results against one FixtureCase: the numbered
// choices, the question text as an agent holding the same lines reports it, and the ask
// fingerprint.
TEST_P(FixtureScreen, YieldsWhatTheRulesGive) {
  // Defines dir, the directory of the "screens" fixtures, from which each case path below is
  // built.
  TROVIK_REQUIRE_FIXTURES(dir, "screens");
  const FixtureCase& c = GetParam();
  const std::filesystem::path path = dir / std::string(c.file);
  // An ASSERT ends the case at a missing file, so the EXPECT checks below never run on whatever
  // read_file returns for such a path.
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  // Only the last 40 lines of the capture are looked at, with the blank tail dropped first. The
  // real files go through the same window as any live screen.
  const Lines lines = screen_lines(testing::read_file(path), 40);
  const ScreenQuestion sq = screen_question(lines);
  EXPECT_EQ(sq.choices, c.choices);
  // question_text takes an agent rather than lines, so the same lines are wrapped with
  // agent_with_screen. This checks that the agent route sees the screen that screen_question saw.
  EXPECT_EQ(question_text(agent_with_screen(lines)), c.question);
  EXPECT_EQ(sq.ask, expected_ask(c.block));
}

// Each case pins what the rules make of one real screen. Choice labels lose a short trailing key
// hint that the block lines keep, for example "1. Yes, proceed (y)" becomes label "Yes, proceed"
// while the block keeps the full line. A six-byte hint such as "(shift+tab)" stays in the label.
// Lines are trimmed of markers and extra spacing, and lone empty lines drop out. The block runs
// from its upper stop to the screen's end, so footers such as "Esc to cancel" are part of every
// ask.
INSTANTIATE_TEST_SUITE_P(
    Herd, FixtureScreen,
    ::testing::Values(
        // The block reaches up past the rule to the banner: only an empty
        // pair or a ⏺ ┌ ╭ ● line stops it.
        FixtureCase{"claudeless_v2.1.12_permission_bash_command.txt",
                    {{"1", "Yes"}, {"2", "Yes, allow reading from etc/ from this project"}, {"3", "No"}},
                    "Do you want to proceed?",
                    {kBanner1, kBanner2, kBanner3, kRule120, "Bash command", "cat /etc/passwd | head -5",
                     "Display first 5 lines of /etc/passwd", "Do you want to proceed?", "1. Yes",
                     "2. Yes, allow reading from etc/ from this project", "3. No",
                     "Esc to cancel · Tab to add additional instructions"}},
        FixtureCase{"claudeless_v2.1.12_permission_edit_file.txt",
                    {{"1", "Yes"}, {"2", kAllEdits}, {"3", "No"}},
                    "Do you want to make this edit to hello.txt?",
                    {kBanner1, kBanner2, kBanner3, kRule120, "Edit file hello.txt", kDash120, "1 -Hello World",
                     "1 No newline at end of file", "2 +Hello Universe", "3 No newline at end of file", kDash120,
                     "Do you want to make this edit to hello.txt?", "1. Yes", "2. " + kAllEdits, "3. No",
                     "Esc to cancel · Tab to add additional instructions"}},
        FixtureCase{"claudeless_v2.1.12_permission_write_file.txt",
                    {{"1", "Yes"}, {"2", kAllEdits}, {"3", "No"}},
                    "Do you want to create hello.txt?",
                    {kBanner1, kBanner2, kBanner3, kRule120, "Create file hello.txt", kDash120, "1 Hello World",
                     kDash120, "Do you want to create hello.txt?", "1. Yes", "2. " + kAllEdits, "3. No",
                     "Esc to cancel · Tab to add additional instructions"}},
        FixtureCase{"claudeless_v2.1.12_permission_trust_folder.txt",
                    {{"1", "Yes, proceed"}, {"2", "No, exit"}},
                    "Do you trust the files in this folder?",
                    {kRule120, "Do you trust the files in this folder?",
                     "/private/var/folders/t5/6tq8cxtj20z035rv8hsnzwvh0000gn/T/tmp.4wnhxcEF1K",
                     "Claude Code may read, write, or execute files contained in this directory. This can pose "
                     "security risks, so only use",
                     "files from trusted sources.", "Learn more", "1. Yes, proceed", "2. No, exit",
                     "Enter to confirm · Esc to cancel"}},
        FixtureCase{"claudeless_v2.1.29_bash_permission_dialog.tui.txt",
                    {{"1", "Yes"}, {"2", "Yes, and always allow access to tmp/ from this project"}, {"3", "No"}},
                    "Do you want to proceed?",
                    {"⎿ Running…", kRule80, "Bash command", "touch /tmp/test_file.txt",
                     "Create an empty file at /tmp/test_file.txt", "Do you want to proceed?", "1. Yes",
                     "2. Yes, and always allow access to tmp/ from this project", "3. No",
                     "Esc to cancel · Tab to amend"}},
        FixtureCase{"claudeless_v2.1.29_edit_permission_dialog.tui.txt",
                    {{"1", "Yes"}, {"2", kAllEdits}, {"3", "No"}},
                    "Do you want to make this edit to test.txt?",
                    {kRule80, "Edit file", "test.txt", kDash80, "1 -Hello World", "1 No newline at end of file",
                     "2 +Goodbye World", "3 No newline at end of file", kDash80,
                     "Do you want to make this edit to test.txt?", "1. Yes", "2. " + kAllEdits, "3. No",
                     "Esc to cancel · Tab to amend"}},
        FixtureCase{"claudeless_v2.1.29_trust_folder_dialog.tui.txt",
                    {{"1", "Yes"}, {"2", "Yes, allow reading from Downloads/ from this project"}, {"3", "No"}},
                    "Do you want to proceed?",
                    {kRule80, "Bash command", "ls -la ~/Downloads", "List files in Downloads directory",
                     "Do you want to proceed?", "1. Yes", "2. Yes, allow reading from Downloads/ from this project",
                     "3. No", "Esc to cancel · Tab to amend"}},
        FixtureCase{"claudeless_v2.1.29_write_permission_dialog.tui.txt",
                    {{"1", "Yes"}, {"2", kAllEdits}, {"3", "No"}},
                    "Do you want to create newfile.txt?",
                    {kRule80, "Create file", "newfile.txt", kDash80, "1 hello", kDash80,
                     "Do you want to create newfile.txt?", "1. Yes", "2. " + kAllEdits, "3. No",
                     "Esc to cancel · Tab to amend"}},
        FixtureCase{"codex_tui_snapshot_approval_modal_exec.snap",
                    {{"1", "Yes, proceed"},
                     {"2", "Yes, and don't ask again for commands that start with `echo hello world`"},
                     {"3", "No, and tell Codex what to do differently"}},
                    "Would you like to run the following command?",
                    {"Would you like to run the following command?",
                     "Reason: this is a test reason such as one that would be produced by the model",
                     "$ echo hello world", "1. Yes, proceed (y)",
                     "2. Yes, and don't ask again for commands that start with `echo hello world` (p)",
                     "3. No, and tell Codex what to do differently (esc)", "Press enter to confirm or esc to cancel"}},
        FixtureCase{"issue_anthropics-claude-code-18341_edit_prompt_v2.1.7.txt",
                    {{"1", "Yes"}, {"2", kAllEdits}, {"3", "No"}},
                    "Do you want to make this edit to FILE?",
                    {"Do you want to make this edit to FILE?", "1. Yes", "2. " + kAllEdits, "3. No"}},
        FixtureCase{"issue_anthropics-claude-code-34007_bash_prompt.txt",
                    {{"1", "Yes"}, {"2", "Yes, and don\u2019t ask again for: nix run:*"}, {"3", "No"}},
                    "Do you want to proceed?",
                    {"⎿ Running…", repeat("─", 84), "Bash command", "nix run 'nixpkgs#cowsay'",
                     "Run cowsay from nixpkgs", "This command requires approval", "Do you want to proceed?", "1. Yes",
                     "2. Yes, and don\u2019t ask again for: nix run:*", "3. No"}},
        FixtureCase{"issue_kbwo-ccmanager-113_edit_prompt_v2.0.27.txt",
                    {{"1", "Yes"}, {"2", kAllEdits}, {"3", "No, and tell Claude what to do differently"}},
                    "Do you want to make this edit to test.txt?",
                    {"Do you want to make this edit to test.txt?", "1. Yes", "2. " + kAllEdits,
                     "3. No, and tell Claude what to do differently (esc)"}},
        FixtureCase{"issue_openai-codex-39939_claude_edit_prompt_reference.txt",
                    {{"1", "Yes"},
                     {"2", "Yes, and switch to accept edits (auto-approve file edits and common file commands) for "
                           "this session (shift+tab)"},
                     {"3", "No"}},
                    "Do you want to make this edit to file.tex?",
                    {"Do you want to make this edit to file.tex?", "1. Yes",
                     "2. Yes, and switch to accept edits (auto-approve file edits and common file commands) for this "
                     "session (shift+tab)",
                     "3. No"}},
        // Legacy Codex prompts pick options by letter: no numbered choices.
        // Their question line ends in "?" after the bar, so the general
        // rules give it with the bar.
        FixtureCase{"issue_openai-codex-392_legacy_allow_command.txt",
                    {},
                    "│Allow command?",
                    {"Shell Command", "$ nl -ba myfile.sh | sed -n '60,130p'", "Allow command?", "Yes (y)",
                     "Yes, always approve this exact command for this session (a)", "Explain this command (x)",
                     "Edit or give feedback (e)", "No, and keep going (n)", "╰" + repeat("─", 51)}},
        FixtureCase{"issue_openai-codex-400_legacy_allow_apply_patch.txt",
                    {},
                    "│Allow command?",
                    {"Shell Command", "$ apply_patch << 'PATCH'", "*** Begin Patch", "*** Update File: foo.txt",
                     "@@ -1 +1 @@", "-foo", "+bar", "*** End Patch", "PATCH", "Allow command?", "Yes (y)",
                     "Explain this command (x)", "Edit or give feedback (e)", "Switch approval mode (v)",
                     "No, and keep going (n)"}},
        // Every line of the snapshot is quoted, so no line starts with a
        // number or ends in "?": the block is the whole screen.
        FixtureCase{"codex_tui_snapshot_approval_modal_patch_old.snap",
                    {},
                    "\"" + std::string(80, ' ') + "\"",
                    {"---", "source: tui/src/chatwidget/tests.rs", "expression: terminal.backend()", "---", "\" \"",
                     "\"▌ The model wants to apply changes \"", "\"▌ \"",
                     "\"▌ Grant write access to /tmp for the remainder of this session. \"", "\"▌ \"",
                     "\"▌ Apply changes? \"", "\"▌ \"", "\"▌ > 1. Approve (Y) Apply the proposed changes \"",
                     "\"▌ 2. Cancel (N) Do not apply the changes \"", "\" \"",
                     "\"Press Enter to confirm or Esc to go back \"", "\" \""}},
        // An idle Claude Code screen: no choices, the prompt line is the question.
        FixtureCase{"spotter_short.terminal.txt",
                    {},
                    "Try \"edit CLAUDE.md to...\"",
                    {"/model", kRule348, "Try \"edit CLAUDE.md to...\"", kRule348,
                     "marco@handgemacht-hetzner:~/projects/spotter (master~2) [O 4.6] [ctx:13%] [cache:100%] [↑0 ↓0]",
                     "⏵⏵ bypass permissions on (shift+tab to cycle)"}},
        FixtureCase{"spotter_tool_heavy.terminal.txt",
                    {},
                    "⎿ \u00a0Interrupted · What should Claude do instead?",
                    {"⎿ Received 268KB (200 OK)", "⎿ Interrupted · What should Claude do instead?", kRule348,
                     "Try \"create a util logging.py that...\"", kRule348,
                     "marco@handgemacht-hetzner:~/projects/spotter (master~2) [O 4.6] [ctx:14%] [cache:100%] [↑0 ↓0]",
                     "⏵⏵ bypass permissions on (shift+tab to cycle)"}}),
    [](const auto& info) {
      // Turns each fixture file name into a test name. gtest accepts only letters, digits and
      // underscores there, so every other byte becomes '_'. For example,
      // "spotter_short.terminal.txt" becomes "spotter_short_terminal_txt".
      std::string name;
      // The cast to unsigned char is needed because bytes above 0x7F are negative as char, and
      // std::isalnum is undefined for negative values. Each byte of a multibyte character
      // therefore becomes its own '_'.
      for (char ch : info.param.file) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// The capture with colour escapes: every line begins and ends with an escape
// sequence, so no option and no question line is found.
TEST(FixtureScreens, AnsiCaptureYieldsNoChoices) {
  TROVIK_REQUIRE_FIXTURES(dir, "screens");
  // Reads the colour-escaped capture and its plain twin, which show the same dialog. Both go
  // through the same 40-line window, so the only difference left is the escape bytes.
  const Lines ansi = screen_lines(testing::read_file(dir / "claudeless_v2.1.29_bash_permission_dialog.tui.ansi.txt"), 40);
  const Lines plain = screen_lines(testing::read_file(dir / "claudeless_v2.1.29_bash_permission_dialog.tui.txt"), 40);
  // parse_choice_line rejects a line that begins with an escape sequence, and trim_markers leaves
  // such a line untouched. As a result, no option line is recognised anywhere on this screen.
  const ScreenQuestion sq = screen_question(ansi);
  EXPECT_TRUE(sq.choices.empty());
  // Even with no choices a block is still fingerprinted, and the ask keeps its 16-character form.
  EXPECT_EQ(sq.ask.size(), 16u);
  // The escape bytes stay inside the block lines, so the coloured and plain captures of one dialog
  // give different asks.
  EXPECT_NE(sq.ask, screen_question(plain).ask);
  // No question line is found, so the text that question_text settles on is an escape sequence and
  // not the question of the plain capture.
  EXPECT_EQ(question_text(agent_with_screen(ansi)), "\x1b[0m");
}

// A long session screen: the question block starts below the ● line above
// the last question, so what stands higher up does not enter the ask.
TEST(FixtureScreens, LongSessionBlockStartsAtTheStop) {
  TROVIK_REQUIRE_FIXTURES(dir, "screens");
  const Lines lines = screen_lines(testing::read_file(dir / "spotter_subagent.terminal.txt"), 40);
  // The slices below depend on fixed positions. These ASSERTs stop the test if the capture no
  // longer has 40 lines after trimming, or if the ● line has moved from index 2.
  ASSERT_EQ(lines.size(), 40u);
  ASSERT_EQ(lines[2], "● Exited plan mode");
  const ScreenQuestion sq = screen_question(lines);
  EXPECT_TRUE(sq.choices.empty());
  // Dropping everything above the ● line leaves the ask unchanged, which shows that the block
  // stops at that line. The ● line itself is not collected.
  EXPECT_EQ(sq.ask, screen_question(Lines(lines.begin() + 2, lines.end())).ask);
  EXPECT_NE(sq.ask, screen_question(Lines(lines.begin() + 4, lines.end())).ask);
  EXPECT_EQ(question_text(agent_with_screen(lines)), "⎿ \u00a0Interrupted · What should Claude do instead?");
}

}  // namespace
}  // namespace trovik
