/*
 * Tests that phone actions are checked before anything reaches an agent. is_hex16 and
 * valid_new_agent are tested as tables of accepted and refused inputs, and relay_command_action as
 * JSON turned into a PhoneAction or nothing. The Actions fixture then passes actions through
 * carry_out_action against an AppRig holding three agents in fixed states. Each test checks what
 * the rig sent, the notice, the pending answers and the phone text. A rejected action must leave
 * all of the first three empty.
 */
#include "src/shade/remote_actions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "src/remote/validate.h"
#include "tests/src/shade/app_rig.h"

namespace trovik {
namespace {

using testing::AppRig;
using testing::ask_of;
using testing::make_agent;
using testing::yes_no_screen;

// Only exactly 16 lowercase hex characters pass. The last case is é followed by 14 characters: 15
// characters but 16 bytes, so it would pass a byte count alone and is refused only because é's
// bytes are not hex.
TEST(IsHex16, Table) {
  const std::pair<std::string, bool> cases[] = {
      {"0123456789abcdef", true},  {"ffffffffffffffff", true},   {"0123456789ABCDEF", false},
      {"0123456789abcde", false},  {"0123456789abcdef0", false}, {"", false},
      {"0123456789abcdeg", false}, {"0123456789abcde ", false},  {"\u00e9123456789abcde", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_hex16(text), ok) << text;
}

// max_folder is "/" plus 1023 letters, 1024 characters in all, and one more is refused. Prompts
// pass at 4000 and fail at 4001. The kind is case-sensitive. Folders refuse blank text (including
// U+3000) and control characters such as newline, DEL and U+0085, yet accept U+00A0. Prompts may
// hold newlines and tabs.
TEST(ValidNewAgent, Table) {
  const std::string max_folder = "/" + std::string(1023, 'a');
  const std::string long_prompt(4000, 'p');
  struct Case {
    std::string kind, folder, prompt;
    bool ok;
  };
  const Case cases[] = {
      {"claude", "/src/app", "", true},
      {"muse", "C:\\work", long_prompt, true},
      {"omp", max_folder, "", true},
      {"Claude", "/src/app", "", false},
      {"", "/src/app", "", false},
      {"claude", "", "", false},
      {"claude", " \t\u3000", "", false},
      {"claude", max_folder + "a", "", false},
      {"claude", "/src/app", long_prompt + "p", false},
      {"claude", "/src/\napp", "", false},
      {"claude", "/src/\x7f", "", false},
      {"claude", "/src/\u0085", "", false},
      {"claude", "/src/\u00a0ok", "", true},
      {"claude", "/src/app", "line\nbreaks are fine\tin prompts", true},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_new_agent(c.kind, c.folder, c.prompt), c.ok) << c.kind << " " << c.folder;
}

// A field of the wrong type comes back empty rather than dropping the action: a numeric key gives
// empty key and ask, and an array pane gives an empty pane. Close needs confirm to be the boolean
// true. A type that is missing, null, wrong in case, or in a non-object document gives nothing.
TEST(RelayCommand, ReadIntoActions) {
  struct Case {
    const char* json;
    std::optional<PhoneAction> action;
  };
  const Case cases[] = {
      {R"({"type":"keys","pane":"p","key":"1","ask":"0123456789abcdef"})",
       PhoneAction{PhoneAction::Keys{"p", "1", "0123456789abcdef"}}},
      {R"({"type":"keys","pane":"p","key":1})", PhoneAction{PhoneAction::Keys{"p", "", ""}}},
      {R"({"type":"prompt","pane":"p","text":"go"})", PhoneAction{PhoneAction::Prompt{"p", "go"}}},
      {R"({"type":"seen","pane":"p"})", PhoneAction{PhoneAction::Seen{"p"}}},
      {R"({"type":"undo"})", PhoneAction{PhoneAction::Undo{""}}},
      {R"({"type":"stop","pane":["p"]})", PhoneAction{PhoneAction::Stop{""}}},
      {R"({"type":"close","pane":"p","confirm":true})", PhoneAction{PhoneAction::Close{"p"}}},
      {R"({"type":"close","pane":"p","confirm":false})", std::nullopt},
      {R"({"type":"close","pane":"p","confirm":"true"})", std::nullopt},
      {R"({"type":"close","pane":"p"})", std::nullopt},
      {R"({"type":"start","pane":"p","kind":"pi","folder":"/x","prompt":"hi"})",
       PhoneAction{PhoneAction::Start{"pi", "/x", "hi"}}},
      {R"({"type":"start"})", PhoneAction{PhoneAction::Start{"", "", ""}}},
      {R"({"type":"Keys","pane":"p"})", std::nullopt},
      {R"({"pane":"p"})", std::nullopt},
      {R"({"type":null})", std::nullopt},
      {R"(["keys"])", std::nullopt},
      {R"("keys")", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto value = parse_json(c.json);
    // A JSON typo in a case fails here instead of being mistaken for an expected nullopt.
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(relay_command_action(*value), c.action) << c.json;
  }
}

// API is blocked on a question, WEB works, DONE is done; the multiplexer is reached.
class Actions : public ::testing::Test {
 protected:
  // api shows yes_no_screen, so it has a question to answer and its fingerprint equals ask below.
  // web and done are in states that Stop must accept and refuse. Listing "claude" as an
  // integration is what lets the Start tests use that kind.
  void SetUp() override {
    rig.connect();
    rig.add(make_agent("api", "api", AgentStatus::blocked, yes_no_screen()));
    rig.add(make_agent("web", "web", AgentStatus::working));
    rig.add(make_agent("done", "done", AgentStatus::done));
    rig.live().integrations = std::vector<std::string>{"claude"};
  }
  // now defaults to 0. Tests pass a time only where it is read back, as with last_phone_start.
  void carry(PhoneAction action, double now = 0) { carry_out_action(rig.app, action, now); }
  // Nothing happened: no request, no note, nothing pending.
  void expect_dropped() {
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(rig.app.herd.notice);
    EXPECT_TRUE(rig.app.answers.pending.empty());
  }

  AppRig rig;
  // Built from the same screen the api agent holds, so Keys actions carrying it match the question
  // shown.
  const std::string ask = ask_of(yes_no_screen());
};

TEST_F(Actions, KeysNeedAnAnswerKeyAFingerprintAndAnAgent) {
  const std::string upper = "0123456789ABCDEF";
  // "0", "10", "y" and "Enter" (capitalised) are not answer keys. An empty or uppercase
  // fingerprint is malformed, and "nope" names no agent.
  const PhoneAction dropped[] = {
      PhoneAction{PhoneAction::Keys{"api", "0", ask}},     PhoneAction{PhoneAction::Keys{"api", "10", ask}},
      PhoneAction{PhoneAction::Keys{"api", "y", ask}},     PhoneAction{PhoneAction::Keys{"api", "Enter", ask}},
      PhoneAction{PhoneAction::Keys{"api", "1", ""}},      PhoneAction{PhoneAction::Keys{"api", "1", upper}},
      PhoneAction{PhoneAction::Keys{"nope", "1", ask}},
  };
  for (const PhoneAction& a : dropped) {
    carry(a);
    expect_dropped();
  }
  for (const char* key : {"1", "9", "esc", "enter"}) {
    // Cleared on each pass so that a size of 1 refers to this key alone. Answer keys are queued as
    // pending answers, not sent at once.
    rig.app.answers.pending.clear();
    carry(PhoneAction{PhoneAction::Keys{"api", key, ask}});
    ASSERT_EQ(rig.app.answers.pending.size(), 1u) << key;
    EXPECT_EQ(rig.app.answers.pending[0].key, key);
  }
  // The seen ask is compared: another well-formed fingerprint is refused by the answer itself.
  rig.app.answers.pending.clear();
  // This fingerprint is well formed, so it passes the format check. It is refused only when
  // compared with the current question, which gives a notice but queues nothing.
  carry(PhoneAction{PhoneAction::Keys{"api", "1", "0123456789abcdef"}});
  EXPECT_TRUE(rig.app.answers.pending.empty());
  EXPECT_EQ(rig.notice(), "API \u2190 1 not sent: the question changed since you were shown it");
  // Arrows are pressed at once.
  carry(PhoneAction{PhoneAction::Keys{"api", "down", ask}});
  // Unlike answer keys, "down" produces one request straight away.
  EXPECT_EQ(rig.sent().size(), 1u);
}

TEST_F(Actions, PromptsUpTo4000Characters) {
  // The limit counts characters, not bytes. 4001 x's are dropped, while 4000 é below, 8000 bytes,
  // are sent whole.
  carry(PhoneAction{PhoneAction::Prompt{"web", std::string(4001, 'x')}});
  carry(PhoneAction{PhoneAction::Prompt{"nope", "hi"}});
  expect_dropped();
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "\u00e9";  // 4000 characters, 8000 bytes
  carry(PhoneAction{PhoneAction::Prompt{"web", text}});
  const auto sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<TavroRequest::Prompt>(sent[0].value).text, text);
}

TEST_F(Actions, SeenMarksWithoutANote) {
  // Seen only sets the agent's seen flag: there is no request, notice or pending answer, and an
  // unknown pane is ignored silently.
  carry(PhoneAction{PhoneAction::Seen{"done"}});
  carry(PhoneAction{PhoneAction::Seen{"nope"}});
  EXPECT_TRUE(rig.agent("done").seen);
  expect_dropped();
}

TEST_F(Actions, UndoNeedsNoAgent) {
  // Undo is carried out with an empty pane. The notice and phone text then begin with an empty
  // name before the colon.
  carry(PhoneAction{PhoneAction::Undo{""}});
  EXPECT_EQ(rig.notice(), ": nothing to undo, the answer was already sent");
  EXPECT_EQ(rig.phone_text(), ": too late, already answered");
}

TEST_F(Actions, StopOnlyAWorkingAgent) {
  // api is blocked and done is done, so both are refused like the unknown pane. Only the working
  // web gets an Interrupt.
  carry(PhoneAction{PhoneAction::Stop{"api"}});
  carry(PhoneAction{PhoneAction::Stop{"done"}});
  carry(PhoneAction{PhoneAction::Stop{"nope"}});
  expect_dropped();
  carry(PhoneAction{PhoneAction::Stop{"web"}});
  const auto sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<TavroRequest::Interrupt>(sent[0].value).pane, "web");
}

TEST_F(Actions, CloseAKnownPane) {
  carry(PhoneAction{PhoneAction::Close{"nope"}});
  expect_dropped();
  // Closing removes the agent from the herd and names it in the notice, upper-cased, with its pane
  // in brackets.
  carry(PhoneAction{PhoneAction::Close{"done"}});
  EXPECT_EQ(find_agent(rig.app.herd, "done"), nullptr);
  EXPECT_EQ(rig.notice(), "closed DONE (done)");
}

TEST_F(Actions, StartsAreCheckedThenComeFromAPhone) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  // Making web's folder the temporary folder is what makes that folder known to the bar.
  rig.agent("web").cwd = folder;
  // An unknown kind, a blank folder and a 4001-character prompt all fail validation and are
  // dropped silently.
  carry(PhoneAction{PhoneAction::Start{"bogus", folder, ""}});
  carry(PhoneAction{PhoneAction::Start{"claude", " ", ""}});
  carry(PhoneAction{PhoneAction::Start{"claude", folder, std::string(4001, 'p')}});
  expect_dropped();
  // Valid, but from a phone: the folder must be known.
  carry(PhoneAction{PhoneAction::Start{"claude", "/not/known", ""}});
  EXPECT_EQ(rig.notice(), "a phone asked to start an agent in a folder the bar does not know: refused");
  // The accepted start sends StartAgent and records the given time, 3.0, as last_phone_start,
  // while starts.folders stays empty.
  carry(PhoneAction{PhoneAction::Start{"claude", folder, "go"}}, 3.0);
  const auto sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<TavroRequest::StartAgent>(sent[0].value).folder, folder);
  EXPECT_DOUBLE_EQ(rig.app.starts.last_phone_start, 3.0);
  EXPECT_TRUE(rig.app.starts.folders.empty());
}

TEST_F(Actions, ARelayCommandWithoutAPaneIsDroppedForWantOfAnAgent) {
  for (const char* json : {R"({"type":"keys","key":"1","ask":"0123456789abcdef"})", R"({"type":"prompt","text":"x"})",
                           R"({"type":"seen"})", R"({"type":"stop"})", R"({"type":"close","confirm":true})"}) {
    // Parsing accepts each command and leaves the pane empty. The drop happens in
    // carry_out_action, which finds no agent by that name.
    const auto action = relay_command_action(*parse_json(json));
    ASSERT_TRUE(action) << json;
    carry(*action);
    expect_dropped();
  }
}

TEST_F(Actions, AListIsCarriedOutInOrder) {
  const std::vector<PhoneAction> actions = {
      PhoneAction{PhoneAction::Keys{"api", "2", ask}},
      PhoneAction{PhoneAction::Undo{"api"}},
      PhoneAction{PhoneAction::Keys{"api", "1", ask}},
  };
  // The Undo takes back the pending "2" before it is sent, so the later "1" is the only pending
  // answer. The phone text reports the undone 2.
  carry_out_actions(rig.app, actions, 1.0);
  ASSERT_EQ(rig.app.answers.pending.size(), 1u);
  EXPECT_EQ(rig.app.answers.pending[0].key, "1");
  EXPECT_EQ(rig.phone_text(), "API \u2190 2 \u00b7 No taken back, nothing sent");
}

}  // namespace
}  // namespace trovik
