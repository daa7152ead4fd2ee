/*
 * Checks that action_record turns each PhoneAction kind into a JSON record holding only that
 * kind's members, with keys in sorted order. Free prompt text is reduced to a head and a length.
 * dev_log_line then adds the event name and time to such a record as one newline-ended line.
 */
#include "src/shade/action_record.h"

#include "src/base/dev_log.h"

#include <gtest/gtest.h>

namespace trovik {
namespace {

TEST(ActionRecord, EachActionWithItsOwnMembers) {
  struct Case {
    PhoneAction action;
    std::string record;
  };
  const Case cases[] = {
      {{PhoneAction::Keys{"w1:p2", "1", "0123456789abcdef"}},
       R"({"ask":"0123456789abcdef","cmd":"keys","key":"1","pane":"w1:p2"})"},
      {{PhoneAction::Prompt{"w1:p2", "please  fix the failing tests in the parser module now"}},
       R"({"cmd":"prompt","pane":"w1:p2","text":{"head":"please fix the failing tests","len":54}})"},
      {{PhoneAction::Seen{"w1:p2"}}, R"({"cmd":"seen","pane":"w1:p2"})"},
      {{PhoneAction::Undo{"w1:p2"}}, R"({"cmd":"undo","pane":"w1:p2"})"},
      {{PhoneAction::Stop{"w1:p2"}}, R"({"cmd":"stop","pane":"w1:p2"})"},
      {{PhoneAction::Close{"w1:p2"}}, R"({"cmd":"close","pane":"w1:p2"})"},
      {{PhoneAction::Start{"claude", "/home/u/src", ""}},
       R"({"cmd":"start","folder":"/home/u/src","kind":"claude","prompt":{"head":"","len":0}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump_json(action_record(c.action)), c.record);
}

TEST(ActionRecord, APhonePromptLine) {
  // The "ev" and "t" members join the record's own keys, still in sorted order.
  const std::string line =
      dev_log_line(1700000000.5, "phone", action_record(PhoneAction{PhoneAction::Prompt{"w2:p1", "go on"}}));
  EXPECT_EQ(line, R"({"cmd":"prompt","ev":"phone","pane":"w2:p1","t":1700000000.5,"text":{"head":"go on","len":5}})"
                  "\n");
}

}  // namespace
}  // namespace trovik
