/*
 * Tests the transcript helpers that turn raw text into turns, kinds and one-line labels. make_turn
 * trims and drops blank text and caps long text, transcript_kind maps an agent name to a kind by
 * its prefix, tool_call_summary picks one detail out of a tool's JSON input, and tag_content reads
 * the text between two tags. Each test is a table of rows, and each row streams its input on
 * failure so the failing row is named. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/text.h"
#include "core/transcript/transcript.h"

namespace trovik {
namespace {

// Trimming covers Unicode spaces as well as ASCII ones. A string made only of no-break spaces,
// tabs and newlines gives no turn at all, the same as an empty string.
TEST(MakeTurn, TrimsDropsBlankAndCutsAt4000Characters) {
  EXPECT_EQ(make_turn(TurnRole::assistant, " \t\u00a0\n"), std::nullopt);
  EXPECT_EQ(make_turn(TurnRole::assistant, ""), std::nullopt);
  EXPECT_EQ(make_turn(TurnRole::tool, "\n  hi there \u3000"), (Turn{"hi there", TurnRole::tool}));
  EXPECT_EQ(user_turn(" x "), (Turn{"x", TurnRole::user}));

  // The cap is inclusive: exactly 4000 characters pass unchanged. With 5000 characters, the first
  // 4000 are kept and an ellipsis is appended, so the stored text is one character longer than the
  // cap.
  const std::string exact(4000, 'a');
  EXPECT_EQ(make_turn(TurnRole::user, exact)->text, exact);
  const std::string long_text(5000, 'b');
  EXPECT_EQ(make_turn(TurnRole::user, long_text)->text, std::string(4000, 'b') + "…");

  // Characters, not bytes: 4001 two-byte characters keep 4000 of them.
  std::string umlauts;
  for (int i = 0; i < 4001; ++i) umlauts += "ä";
  const std::string cut = make_turn(TurnRole::user, umlauts)->text;
  // The 4001 here is the 4000 kept umlauts plus the appended ellipsis. That proves the cut falls
  // on a character boundary and not halfway through a two-byte sequence.
  EXPECT_EQ(char_count(cut), 4001u);
  EXPECT_TRUE(cut.ends_with("ä…"));
}

// Matching is on a prefix with ASCII case folding. So "claude-opus" and "Codex CLI" match, "claud"
// is too short to match, "xclaude" does not start with the name, and the empty name falls through
// to other.
TEST(TranscriptKind, ComesFromTheNamePrefixIgnoringAsciiCase) {
  struct Case {
    std::string_view name;
    TranscriptKind kind;
  };
  for (const Case& c : {Case{"claude", TranscriptKind::claude}, Case{"Claude Code", TranscriptKind::claude},
                        Case{"CLAUDE", TranscriptKind::claude}, Case{"claude-opus", TranscriptKind::claude},
                        Case{"claud", TranscriptKind::other}, Case{"xclaude", TranscriptKind::other},
                        Case{"codex", TranscriptKind::codex}, Case{"Codex CLI", TranscriptKind::codex},
                        Case{"codeX", TranscriptKind::codex}, Case{"code", TranscriptKind::other},
                        Case{"pi", TranscriptKind::other}, Case{"hermes", TranscriptKind::other},
                        Case{"", TranscriptKind::other}}) {
    EXPECT_EQ(transcript_kind(c.name), c.kind) << c.name;
  }
}

// One row holds a tool name, its input as JSON text (parsed in the loop below) and the exact
// summary expected.
struct SummaryCase {
  std::string_view tool;
  std::string_view input;  // JSON text
  std::string_view summary;
};

// The summary is the tool name, then " · " and a detail when one qualifies. The separator appears
// even when the tool name is empty or the detail is an empty string, as the " · ls" and "shell · "
// rows show.
TEST(ToolCallSummary, PicksTheDetailAndCutsItToOneLine) {
  const std::string two_hundred(200, 'x');
  // Traced: a 200-character command becomes "Bash · ", then 160 of the characters, then an
  // ellipsis. So the detail is capped at 160 characters.
  const std::string long_input = R"({"command":")" + two_hundred + R"("})";
  const std::string long_summary = "Bash · " + std::string(160, 'x') + "…";
  // A member whose value is not a usable string is passed over. For example, "command":5 falls
  // through to "cmd", a blank command falls through to "description", and an object-valued command
  // gives nothing. For arrays, non-string elements are skipped before the shell-and-option pattern
  // is checked.
  const SummaryCase cases[] = {
      // The demo herd's shapes.
      {"Read", R"({"file_path":"src/pages/usage.tsx"})", "Read · src/pages/usage.tsx"},
      {"Grep", R"({"pattern":"useUsage","output_mode":"content"})", "Grep · useUsage"},
      // Member order decides, not the order in the object.
      {"Bash", R"({"description":"List files","command":"ls -la"})", "Bash · ls -la"},
      {"Bash", R"({"command":"  \n ","description":"List files"})", "Bash · List files"},
      {"Glob", R"({"pattern":"*.ts","path":"/src"})", "Glob · /src"},
      {"X", R"({"path":"a","file_path":"b"})", "X · b"},
      {"X", R"({"command":5,"cmd":"make"})", "X · make"},
      {"Skill", R"({"skill":"pdf"})", "Skill · pdf"},
      // The detail is taken untrimmed, then its first non-blank line is trimmed.
      {"Task", R"({"prompt":"\n\n   first line  \nsecond"})", "Task · first line"},
      // Command arrays: a shell, an option and a script give the script.
      {"shell", R"({"command":["bash","-lc","echo hi\necho there"]})", "shell · echo hi"},
      {"shell", R"({"command":["zsh","-c","make test"]})", "shell · make test"},
      {"shell", R"({"command":["git","status"]})", "shell · git status"},
      {"shell", R"({"command":["bash","lc","x"]})", "shell · bash lc x"},
      {"shell", R"({"command":["python","-c","x"]})", "shell · python -c x"},
      {"shell", R"({"command":["bash",7,"-lc",null,"ls"]})", "shell · ls"},
      {"shell", R"({"command":["bash","-lc"]})", "shell · bash -lc"},
      {"shell", R"({"command":[1,null]})", "shell · "},
      {"shell", R"({"command":[]})", "shell · "},
      {"shell", R"({"command":["a","","b"]})", "shell · a  b"},
      // Nothing that qualifies: the tool name alone.
      {"Read", "null", "Read"},
      {"Read", "{}", "Read"},
      {"Read", "42", "Read"},
      {"Read", "true", "Read"},
      {"Read", R"(["ls"])", "Read"},
      {"Read", R"({"other":"x","command":{"a":1}})", "Read"},
      {"Read", R"({"command":"","description":"  "})", "Read"},
      // A text input is the detail itself.
      {"apply_patch", R"("just text")", "apply_patch · just text"},
      {"apply_patch", R"("")", "apply_patch · "},
      // Patch texts give the path of the first file header.
      {"apply_patch",
       R"("*** Begin Patch\n*** Update File: src/routes/checkout.ts\n@@\n-a\n+b\n*** End Patch")",
       "apply_patch · src/routes/checkout.ts"},
      {"apply_patch", R"("*** Begin Patch\n context\n*** Add File: new.ts\n*** Delete File: old.ts")",
       "apply_patch · new.ts"},
      {"apply_patch", R"("*** Begin Patch\r\n*** Delete File: old.ts\r\n")", "apply_patch · old.ts"},
      {"apply_patch", R"("*** Update File: src/a.ts\n@@")", "apply_patch · *** Update File: src/a.ts"},
      {"apply_patch", R"("*** Begin Patch\n@@ nothing")", "apply_patch · *** Begin Patch"},
      {"apply_patch", R"({"input":"x","command":"*** Begin Patch\n*** Update File: a.rs"})", "apply_patch · a.rs"},
      {"", R"({"command":"ls"})", " · ls"},
      {"Bash", long_input, long_summary},
  };
  for (const SummaryCase& c : cases) {
    // Each input is parsed anew, so the rows "null", "42", "true" and the bare array reach
    // tool_call_summary as those JSON types rather than as objects.
    const Json input = Json::parse(c.input);
    EXPECT_EQ(tool_call_summary(c.tool, input), c.summary) << c.input;
  }
}

TEST(TagContent, ReadsBetweenTheFirstOpeningTagAndTheNextClosingTag) {
  struct Case {
    std::string_view text;
    std::string_view tag;
    std::optional<std::string> content;
  };
  // The opening tag must match exactly, so "<ab>" does not count as "<a>". A closing tag that
  // comes before the first opening tag is ignored. A missing closing tag gives nullopt, whereas an
  // empty pair gives an empty string. The content is trimmed.
  const Case cases[] = {
      {"<a>  x y \n</a>", "a", "x y"},
      {"pre <a>1</a> <a>2</a>", "a", "1"},
      {"<a></a>", "a", ""},
      {"<a>open only", "a", std::nullopt},
      {"no tags", "a", std::nullopt},
      {"</a> <a>x", "a", std::nullopt},
      {"</a><a>x</a>", "a", "x"},
      {"<bash-input>ls</bash-input>", "bash-input", "ls"},
      {"<ab>x</ab>", "a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_content(c.text, c.tag), c.content) << c.text;
}

}  // namespace
}  // namespace trovik
