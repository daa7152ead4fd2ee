/*
 * Feeds crafted transcript lines to parse_claude_line, which turns one JSON line into zero or more
 * turns, and compares the turns it returns; it also checks claude_project_dir_name. Lines that are
 * not strict JSON objects, that carry a hiding flag set to true, or that exceed the size or
 * nesting limits give no turns. The user text rules cover removing reminder blocks, rewriting
 * slash commands and bash input, and dropping text that opens with an output wrapper.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/transcript/transcript.h"
#include "tests/core/transcript/turn_testing.h"

namespace trovik {
namespace {

using testing::LineCase;
using testing::assistant;
using testing::tool;
using testing::user;

// A user line whose content is one text.
std::string user_line(const std::string& json_text) {
  // json_text is spliced in as it is, so it must already be a JSON value: quoted and escaped when
  // it is a string.
  return R"({"type":"user","message":{"role":"user","content":)" + json_text + "}}";
}

// Text and tool_use parts of one message become separate turns in part order. A tool turn is the
// name, " · " and a short form of the input; "tool" stands in when the name is missing or is not a
// string, and an empty name leaves just "· x". Flags hide a line only when they are literally
// true, and when a member repeats, the later one wins. A type given only as an escaped "user" is
// dropped unless the plain word "user" also appears quoted elsewhere in the raw line. White space
// around the object is allowed, but trailing text, invalid UTF-8, lone surrogates and raw control
// characters reject the whole line.
TEST(ParseClaudeLine, ReadsMessagesAndSkipsWhatTheConversationDoesNotShow) {
  const LineCase cases[] = {
      {"user text content", user_line(R"("  fix the tests \n")"), {user("fix the tests")}},
      {"user text part", user_line(R"([{"type":"text","text":"hello"}])"), {user("hello")}},
      {"assistant text content", R"({"type":"assistant","message":{"content":"done"}})", {assistant("done")}},
      {"thinking, text and tool use",
       R"({"type":"assistant","message":{"role":"assistant","content":[)"
       R"({"type":"thinking","thinking":"hmm"},{"type":"text","text":"Looking."},)"
       R"({"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"src/a.ts"}}]}})",
       {assistant("Looking."), tool("Read · src/a.ts")}},
      {"parts keep their order",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":"ls"}},)"
       R"({"type":"text","text":"b"},{"type":"tool_use","name":"Grep","input":{"pattern":"x"}}]}})",
       {tool("Bash · ls"), assistant("b"), tool("Grep · x")}},
      {"tool use without a name or input",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","input":{"command":"ls"}},)"
       R"({"type":"tool_use","name":"Read"},{"type":"tool_use","name":5,"input":null}]}})",
       {tool("tool · ls"), tool("Read"), tool("tool")}},
      {"tool use with an empty name", R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"","input":"x"}]}})",
       {tool("· x")}},
      {"tool result only", user_line(R"([{"type":"tool_result","tool_use_id":"t1","content":"big output"}])"), {}},
      {"tool use in a user line", user_line(R"([{"type":"tool_use","name":"Read","input":{}}])"), {}},
      {"image and blank text", user_line(R"([{"type":"image","source":{}},{"type":"text","text":" \n "}])"), {}},
      {"parts that are not objects", user_line(R"(["hello",5,null])"), {}},
      {"non-text type and text members", user_line(R"([{"type":5,"text":"a"},{"type":"text","text":7}])"), {}},
      {"escapes are decoded", user_line(R"("caf\u00e9 \ud83d\ude00\tok \"q\" \/")"), {user("café 😀\tok \"q\" /")}},
      {"isMeta true", R"({"type":"user","isMeta":true,"message":{"content":"x"}})", {}},
      {"isMeta false", R"({"type":"user","isMeta":false,"message":{"content":"x"}})", {user("x")}},
      {"isMeta as a text", R"({"type":"user","isMeta":"true","message":{"content":"x"}})", {user("x")}},
      {"isSidechain true", R"({"isSidechain":true,"type":"assistant","message":{"content":"x"}})", {}},
      {"isCompactSummary true", R"({"type":"user","isCompactSummary":true,"message":{"content":"x"}})", {}},
      {"isVisibleInTranscriptOnly true", R"({"type":"user","isVisibleInTranscriptOnly":true,"message":{"content":"x"}})",
       {}},
      {"a later flag member wins", R"({"type":"user","isMeta":true,"isMeta":false,"message":{"content":"x"}})",
       {user("x")}},
      {"other line type", R"({"type":"system","message":{"role":"user","content":"x"}})", {}},
      {"summary line", R"({"type":"summary","summary":"user asked","leafUuid":"assistant"})", {}},
      {"type missing", R"({"message":{"role":"user","content":"x"}})", {}},
      {"type not a text", R"({"type":["user"],"message":{"role":"user","content":"x"}})", {}},
      {"message missing", R"({"type":"user"})", {}},
      {"message not an object", R"({"type":"user","message":"x"})", {}},
      {"content missing", R"({"type":"user","message":{"role":"user"}})", {}},
      {"content a number", user_line("5"), {}},
      {"content an empty array", user_line("[]"), {}},
      {"a later message wins", R"({"type":"user","message":{"content":"a"},"message":{"content":"b"}})", {user("b")}},
      {"a later non-object message wins", R"({"type":"user","message":{"content":"a"},"message":null})", {}},
      {"escaped role word without a quoted one", R"({"type":"\u0075ser","message":{"content":"x"}})", {}},
      {"escaped role word beside a quoted one", R"({"type":"\u0075ser","message":{"role":"user","content":"x"}})",
       {user("x")}},
      {"not JSON", R"({"type":"user","message":{"content":"x"})", {}},
      {"trailing garbage", R"({"type":"user","message":{"content":"x"}} x)", {}},
      {"JSON but not an object", R"(["user","assistant"])", {}},
      {"a JSON text", R"("user")", {}},
      {"invalid UTF-8", "{\"type\":\"user\",\"message\":{\"content\":\"\xff\"}}", {}},
      {"lone surrogate escape", user_line(R"("\ud800 x")"), {}},
      {"raw control character", user_line("\"a\x01\""), {}},
      {"white space around the object", " \r\n\t" + user_line(R"("x")") + " \n", {user("x")}},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(parse_claude_line(c.line), c.turns) << c.name;
  }
}

// Reminder blocks are removed wherever they occur, and an unclosed one removes everything to the
// end of the text; the rest is trimmed. Removal repeats, so an opening tag joined together by an
// earlier removal goes too. A command name plus trimmed arguments gives "/model opus", and bash
// input gives "!" plus its trimmed text. Text that opens with an output or hook tag, or with
// "Caveat:" in that exact case, is dropped once leading spaces are skipped; the same tag later in
// the text is kept.
TEST(ParseClaudeLine, UserTextRules) {
  struct Case {
    std::string_view name;
    std::string_view text;  // the JSON text of the content
    std::vector<Turn> turns;
  };
  const Case cases[] = {
      {"reminder in the middle", R"("before <system-reminder>note</system-reminder> after")", {user("before  after")}},
      {"reminder at the start", R"("<system-reminder>a\nb</system-reminder>\n\nthe ask")", {user("the ask")}},
      {"two reminders", R"("a<system-reminder>1</system-reminder>b<system-reminder>2</system-reminder>c")",
       {user("abc")}},
      {"reminder never closed", R"("keep this <system-reminder> and not this")", {user("keep this")}},
      {"closed then unclosed", R"("a<system-reminder>1</system-reminder>b<system-reminder>c")", {user("ab")}},
      {"only a reminder", R"(" <system-reminder>x</system-reminder> ")", {}},
      {"closing tag before the opening one", R"("x</system-reminder>y<system-reminder>z")", {user("x</system-reminder>y")}},
      // Removing a block can join a new opening tag across the gap; it is removed too.
      {"tag joined by a removal",
       R"("a<system-<system-reminder>x</system-reminder>reminder>hidden</system-reminder>b")", {user("ab")}},
      {"slash command with arguments",
       R"("<command-message>model</command-message>\n<command-name>/model</command-name>\n<command-args> opus </command-args>")",
       {user("/model opus")}},
      {"slash command without arguments",
       R"("<command-name>/clear</command-name>\n            <command-message>clear</command-message>\n            <command-args></command-args>")",
       {user("/clear")}},
      {"slash command without a name", R"("<command-message>x</command-message>")", {}},
      {"slash command after a reminder", R"("<system-reminder>r</system-reminder><command-name>/exit</command-name>")",
       {user("/exit")}},
      {"bash input", R"("<bash-input>  git status \n</bash-input>")", {user("! git status")}},
      {"empty bash input", R"("<bash-input></bash-input>")", {user("!")}},
      {"bash input never closed", R"("<bash-input>ls")", {}},
      {"task notification", R"("<task-notification>done</task-notification>")", {}},
      {"local command caveat", R"("<local-command-caveat>Caveat: x</local-command-caveat>")", {}},
      {"local command stdout", R"("<local-command-stdout>out</local-command-stdout>")", {}},
      {"local command stderr", R"("<local-command-stderr>err</local-command-stderr>")", {}},
      {"bash stdout", R"("  <bash-stdout>out</bash-stdout><bash-stderr></bash-stderr>")", {}},
      {"bash stderr", R"("<bash-stderr>err</bash-stderr>")", {}},
      {"persisted output", R"("<persisted-output>x</persisted-output>")", {}},
      {"prompt hook", R"("<user-prompt-submit-hook>x</user-prompt-submit-hook>")", {}},
      {"caveat", R"("Caveat: The messages below were generated by the user")", {}},
      {"caveat in lower case", R"("caveat: this one is typed")", {user("caveat: this one is typed")}},
      {"tag later in the text", R"("see <bash-stdout>x</bash-stdout>")", {user("see <bash-stdout>x</bash-stdout>")}},
      {"interrupted", R"("[Request interrupted by user]")", {user("[Request interrupted by user]")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_claude_line(user_line(std::string(c.text))), c.turns) << c.name;
  }
  // The rules apply to each text part on its own.
  EXPECT_EQ(parse_claude_line(user_line(R"([{"type":"text","text":"<bash-stdout>x</bash-stdout>"},)"
                                        R"({"type":"text","text":"<bash-input>pwd</bash-input>"}])")),
            std::vector<Turn>{user("! pwd")});
}

TEST(ParseClaudeLine, RefusesLinesOver4MiBUnread) {
  const std::string head = R"({"type":"user","message":{"content":"x"},"pad":")";
  const std::string tail = R"("})";
  // The padding is sized so that head, padding and tail come to exactly kMaxTranscriptLine bytes,
  // which still parses; one byte more gives no turns.
  const std::string at_limit = head + std::string(kMaxTranscriptLine - head.size() - tail.size(), 'p') + tail;
  ASSERT_EQ(at_limit.size(), kMaxTranscriptLine);
  EXPECT_EQ(parse_claude_line(at_limit), std::vector<Turn>{user("x")});
  const std::string over = head + std::string(kMaxTranscriptLine + 1 - head.size() - tail.size(), 'p') + tail;
  ASSERT_EQ(over.size(), kMaxTranscriptLine + 1);
  EXPECT_EQ(parse_claude_line(over), std::vector<Turn>{});
}

// The outer object counts as one level: it plus kMaxJsonDepth - 1 arrays parses, while one array
// more gives no turns.
TEST(ParseClaudeLine, RefusesDeepNestingWithoutRecursingIntoIt) {
  auto nested = [](std::size_t depth) {
    return R"({"type":"user","message":{"content":"x"},"extra":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
  };
  EXPECT_EQ(parse_claude_line(nested(kMaxJsonDepth - 1)), std::vector<Turn>{user("x")});
  EXPECT_EQ(parse_claude_line(nested(kMaxJsonDepth)), std::vector<Turn>{});
  // One hundred thousand unclosed brackets, far past the depth limit, must come back empty rather
  // than overflow the stack.
  const std::string brackets = R"({"type":"user","x":)" + std::string(100000, '[');
  EXPECT_EQ(parse_claude_line(brackets), std::vector<Turn>{});
}

TEST(ParseClaudeLine, SkipsLargeToolResultsAndKeepsTheTurnsAround) {
  std::string output;
  // Each repeat carries escaped quotes, a two-byte "é" and an escaped line feed. The loop runs
  // until the output passes 300000 bytes, and the output is placed both in the tool result and in
  // toolUseResult.
  for (int i = 0; output.size() < 300000; ++i) output += "line " + std::to_string(i) + " \\\"q\\\" é\\n";
  const std::string line =
      R"({"type":"user","message":{"content":[{"type":"tool_result","content":")" + output +
      R"("},{"type":"text","text":"next"}]},"toolUseResult":{"stdout":")" + output + R"("}})";
  EXPECT_EQ(parse_claude_line(line), std::vector<Turn>{user("next")});
  std::string broken = line;
  // A raw control byte placed halfway through the line still rejects the whole line, even though
  // the text around it is skipped.
  broken[broken.size() / 2] = '\x01';
  EXPECT_EQ(parse_claude_line(broken), std::vector<Turn>{});
}

// Each non-alphanumeric character becomes "-", counted per character rather than per byte ("ë" and
// the emoji each give one "-"). Trailing forward slashes are dropped first, so "/" gives "". A
// trailing backslash is not dropped and becomes "-".
TEST(ClaudeProjectDirName, ReplacesEveryNonAlphanumericCharacter) {
  struct Case {
    std::string_view folder;
    std::string_view name;
  };
  const Case cases[] = {
      {"/home/me/shop/web", "-home-me-shop-web"},
      {"/home/me/shop/web/", "-home-me-shop-web"},
      {"/home/me/shop/web///", "-home-me-shop-web"},
      {"/", ""},
      {"", ""},
      {"/srv/my.app_v2", "-srv-my-app-v2"},
      {"/home/zoë/😀", "-home-zo---"},
      {"C:\\Users\\me\\", "C--Users-me-"},
      {"a b", "a-b"},
  };
  for (const Case& c : cases) EXPECT_EQ(claude_project_dir_name(c.folder), c.name) << c.folder;
}

}  // namespace
}  // namespace trovik
