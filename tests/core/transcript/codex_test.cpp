/*
 * Table-driven checks of parse_codex_line, parse_transcript_line and codex_session_cwd. Each case
 * feeds one raw JSONL line and compares the resulting vector of turns, or the optional folder,
 * with what is expected, streaming the case name on failure. Two helpers wrap a payload in the
 * response_item envelope, so a case only has to state its item. The tables cover filtering
 * messages by role and injected prefix, one-line summaries of tool calls, lines that must give
 * nothing, the line-size limit, and falling back from a cwd member to a raw <cwd> tag.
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

// Pastes the payload verbatim after a fixed timestamp, so a malformed payload makes the whole line
// malformed JSON and the case then tests refusal rather than content.
std::string response_item(const std::string& payload) {
  return R"({"timestamp":"2025-09-25T01:22:20.083Z","type":"response_item","payload":)" + payload + "}";
}

// Content is spliced in raw, so callers pass a JSON literal of any kind; for example,
// message("user", "[]") gives a user message whose content is an empty array, and message("user",
// R"("hello")") gives a string content.
std::string message(std::string_view role, const std::string& content) {
  return response_item(R"({"type":"message","role":")" + std::string(role) + R"(","content":)" + content + "}");
}

TEST(ParseCodexLine, ReadsMessages) {
  // These cases fix the following rules. Injected-context elements are dropped from user messages
  // only, when a known prefix starts the text after leading white space, and the match is
  // case-sensitive. Kept texts are trimmed, and blank ones vanish. Elements that are not objects,
  // or whose text member is not a string, are skipped. A string content gives one turn. Developer,
  // system and missing roles give nothing. A bare message line without the envelope is still read.
  const LineCase cases[] = {
      {"user request after injected context",
       message("user", R"([{"type":"input_text","text":"<environment_context>\n  <cwd>/x</cwd>\n</environment_context>"},)"
                       R"({"type":"input_text","text":"  add a chart "}])"),
       {user("add a chart")}},
      {"injected context in an assistant message",
       message("assistant", R"([{"type":"output_text","text":"<environment_context>x</environment_context>"}])"),
       {assistant("<environment_context>x</environment_context>")}},
      {"every injected prefix",
       message("user", R"([{"text":"<user_instructions>a"},{"text":"<permissions instructions>b"},)"
                       R"({"text":"# AGENTS.md instructions for /x"},{"text":"<turn_aborted>"},)"
                       R"({"text":"<user_shell_command>ls"},{"text":"kept"}])"),
       {user("kept")}},
      {"prefix after white space", message("user", R"([{"text":" \n\t<environment_context>x"}])"), {}},
      {"prefix in another case", message("user", R"([{"text":"<Environment_context>x"}])"),
       {user("<Environment_context>x")}},
      {"elements without a text", message("assistant", R"([{"type":"x"},{"text":5},"s",{"text":"a"},{"text":"b"}])"),
       {assistant("a"), assistant("b")}},
      {"blank texts", message("assistant", R"([{"text":" "},{"text":""}])"), {}},
      {"an empty array", message("user", "[]"), {}},
      {"a text content", message("user", R"("hello")"), {user("hello")}},
      {"other content", message("user", R"({"text":"x"})"), {}},
      {"developer role", message("developer", R"([{"text":"rules"}])"), {}},
      {"system role", message("system", R"([{"text":"rules"}])"), {}},
      {"no role", response_item(R"({"type":"message","content":[{"text":"x"}]})"), {}},
      {"a message line without payload", R"({"type":"message","role":"assistant","content":"hi"})", {assistant("hi")}},
  };
  // Every row runs even after a failure, and the streamed name tells which row broke.
  for (const LineCase& c : cases) EXPECT_EQ(parse_codex_line(c.line), c.turns) << c.name;
}

TEST(ParseCodexLine, SummarisesToolCalls) {
  // A call becomes "name · detail", where the detail is the first non-blank line, trimmed, of a
  // command or path taken from the arguments. String arguments holding JSON are decoded first, and
  // a command array gives its last element. Arguments that are not JSON are used as they are. An
  // arguments member hides input even when it is null. A missing or empty name becomes "tool", and
  // with no detail the separator is left off. A patch input is summarised by the file it updates.
  const LineCase cases[] = {
      {"arguments holding JSON",
       response_item(R"({"type":"function_call","name":"shell","arguments":"{\"cmd\":\"\\nrg TeamSheet\\nmore\"}","call_id":"c"})"),
       {tool("shell · rg TeamSheet")}},
      {"arguments holding a command array",
       response_item(R"({"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"ls -la\"],\"workdir\":\"/x\"}"})"),
       {tool("shell · ls -la")}},
      {"arguments that are not JSON",
       response_item(R"({"type":"function_call","name":"exec","arguments":"echo hi\nthere"})"), {tool("exec · echo hi")}},
      {"arguments holding a JSON text", response_item(R"({"type":"function_call","name":"f","arguments":"\"a b\""})"),
       {tool("f · a b")}},
      {"arguments as an object", response_item(R"({"type":"function_call","name":"f","arguments":{"path":"/a"}})"),
       {tool("f · /a")}},
      {"arguments without a detail", response_item(R"({"type":"function_call","name":"update_plan","arguments":"{\"plan\":[]}"})"),
       {tool("update_plan")}},
      {"no name", response_item(R"({"type":"function_call","arguments":"{\"cmd\":\"ls\"}"})"), {tool("tool · ls")}},
      {"an empty name", response_item(R"({"type":"function_call","name":"","arguments":"{}"})"), {tool("tool")}},
      {"arguments win over input, even null",
       response_item(R"({"type":"function_call","name":"f","arguments":null,"input":"x"})"), {tool("f")}},
      {"custom tool patch",
       response_item(R"({"type":"custom_tool_call","name":"apply_patch","input":"*** Begin Patch\n*** Update File: src/routes/checkout.ts\n@@\n-a\n+b\n*** End Patch\n"})"),
       {tool("apply_patch · src/routes/checkout.ts")}},
      {"custom tool without input", response_item(R"({"type":"custom_tool_call","name":"x"})"), {tool("x")}},
      {"local shell call",
       response_item(R"({"type":"local_shell_call","action":{"type":"exec","command":["bash","-lc","\n  make test\nmake lint"]}})"),
       {tool("shell · make test")}},
      {"local shell call without action", response_item(R"({"type":"local_shell_call"})"), {tool("shell")}},
      {"a function call line without payload", R"({"type":"function_call","name":"shell","arguments":"{\"cmd\":\"ls\"}"})",
       {tool("shell · ls")}},
      {"a local shell call line", R"({"type":"local_shell_call","action":{"command":["ls"]}})", {tool("shell · ls")}},
  };
  // Same runner as the message table; a call line without the envelope is read just like one
  // inside a payload.
  for (const LineCase& c : cases) EXPECT_EQ(parse_codex_line(c.line), c.turns) << c.name;
}

TEST(ParseCodexLine, IgnoresOtherLines) {
  // Only message and call items produce turns: outputs, reasoning, event and metadata lines,
  // broken envelopes, unknown or non-text types and invalid JSON all give an empty vector, not an
  // error. In the last row the duplicate key resolves to the later value, so the payload becomes a
  // number and nothing is read.
  const LineCase cases[] = {
      {"function call output", response_item(R"({"type":"function_call_output","call_id":"c","output":"lots"})"), {}},
      {"reasoning", response_item(R"({"type":"reasoning","summary":[],"encrypted_content":"gAAA"})"), {}},
      {"event message", R"({"type":"event_msg","payload":{"type":"user_message","message":"hi"}})", {}},
      {"session meta", R"({"type":"session_meta","payload":{"cwd":"/x"}})", {}},
      {"turn context", R"({"type":"turn_context","payload":{"cwd":"/x"}})", {}},
      {"an event line of a message item", R"({"type":"event_msg","payload":{"type":"message","role":"user","content":"x"}})",
       {}},
      {"payload missing", R"({"type":"response_item"})", {}},
      {"payload not an object", R"({"type":"response_item","payload":[{"type":"message"}]})", {}},
      {"item without a type", response_item(R"({"role":"user","content":"x"})"), {}},
      {"item type not a text", response_item(R"({"type":1,"role":"user","content":"x"})"), {}},
      {"unknown item type", response_item(R"({"type":"web_search_call","action":{"query":"x"}})"), {}},
      {"line type not a text", R"({"type":null,"role":"user","content":"x"})", {}},
      {"no line type", R"({"role":"user","content":"x"})", {}},
      {"not JSON", R"({"type":"message","role":"user","content":"x")", {}},
      {"not an object", R"([{"type":"message","role":"user","content":"x"}])", {}},
      {"a later payload wins", R"({"type":"response_item","payload":{"type":"message","role":"user","content":"x"},"payload":1})",
       {}},
  };
  for (const LineCase& c : cases) EXPECT_EQ(parse_codex_line(c.line), c.turns) << c.name;
}

TEST(ParseCodexLine, RefusesLinesOver4MiB) {
  // The head is 53 bytes and the tail 2, so the padding below is sized to make the whole line
  // exactly the limit in bytes.
  const std::string head = R"({"type":"message","role":"user","content":"x","pad":")";
  const std::string tail = R"("})";
  // kMaxTranscriptLine minus 55 'p's fills the line to exactly kMaxTranscriptLine bytes; a line of
  // that size must still parse.
  const std::string at_limit = head + std::string(kMaxTranscriptLine - head.size() - tail.size(), 'p') + tail;
  EXPECT_EQ(parse_codex_line(at_limit), std::vector<Turn>{user("x")});
  // One byte more than the limit, and the whole line is refused even though it is valid JSON with
  // a readable message.
  const std::string over = head + std::string(kMaxTranscriptLine + 1 - head.size() - tail.size(), 'p') + tail;
  EXPECT_EQ(parse_codex_line(over), std::vector<Turn>{});
}

TEST(ParseTranscriptLine, PicksTheParserByTheFlag) {
  // Both lines are valid JSON in the other format, so a wrong flag must give nothing rather than a
  // misread turn.
  const std::string codex_line = R"({"type":"message","role":"user","content":"from codex"})";
  const std::string claude_line = R"({"type":"user","message":{"content":"from claude"}})";
  EXPECT_EQ(parse_transcript_line(codex_line, true), std::vector<Turn>{user("from codex")});
  EXPECT_EQ(parse_transcript_line(codex_line, false), std::vector<Turn>{});
  EXPECT_EQ(parse_transcript_line(claude_line, false), std::vector<Turn>{user("from claude")});
  EXPECT_EQ(parse_transcript_line(claude_line, true), std::vector<Turn>{});
}

TEST(CodexSessionCwd, ReadsTheFolderOrFallsBackToTheRawTag) {
  // payload.cwd wins over a top-level cwd. If a payload is present but not an object, or has no
  // string cwd, the result is nullopt, even when the line has its own cwd. With neither member
  // present, the first <cwd>...</cwd> pair in the raw text is taken and JSON-unescaped, so escaped
  // slashes and back-slashes come out decoded. An empty cwd is returned as an empty string, not
  // nullopt. Invalid JSON gives nullopt even with a tag present.
  struct Case {
    std::string_view name;
    std::string_view line;
    std::optional<std::string> cwd;
  };
  const Case cases[] = {
      {"session start", R"({"type":"session_meta","payload":{"id":"1","cwd":"/Users/me/shop","git":{}}})", "/Users/me/shop"},
      {"empty folder", R"({"type":"session_meta","payload":{"cwd":""}})", ""},
      {"escaped folder", R"({"payload":{"cwd":"C:\\Users\\me"}})", "C:\\Users\\me"},
      {"folder on the line itself", R"({"type":"turn_context","cwd":"/srv/app"})", "/srv/app"},
      {"payload wins over the line", R"({"cwd":"/line","payload":{"cwd":"/payload"}})", "/payload"},
      {"raw tag inside an escaped text",
       R"({"type":"response_item","payload":{"type":"message","content":[{"text":"<environment_context>\n  <cwd>C:\\Users\\me\/x</cwd>"}]}})",
       "C:\\Users\\me/x"},
      {"raw tag with slashes", R"({"payload":{"text":"<cwd>\/home\/me</cwd>"}})", "/home/me"},
      {"payload without a folder text", R"({"cwd":"/line","payload":{"cwd":5}})", std::nullopt},
      {"payload not an object", R"({"cwd":"/line","payload":null})", std::nullopt},
      {"JSON that is not an object", R"(["<cwd>/a</cwd>"])", "/a"},
      {"closing tag missing", R"({"text":"<cwd>/a"})", std::nullopt},
      {"closing tag before the opening one", R"({"text":"</cwd><cwd>/a"})", std::nullopt},
      {"no folder at all", R"({"type":"event_msg","payload":{"type":"token_count"}})", std::nullopt},
      {"not JSON", R"(<cwd>/a</cwd>)", std::nullopt},
      {"truncated JSON", R"({"payload":{"cwd":"/a")", std::nullopt},
  };
  // The expected value is an optional, so a nullopt result and an empty string are told apart.
  for (const Case& c : cases) EXPECT_EQ(codex_session_cwd(c.line), c.cwd) << c.name;
}

}  // namespace
}  // namespace trovik
