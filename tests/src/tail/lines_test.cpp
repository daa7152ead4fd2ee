/*
 * Tests LineBuffer, which splits bytes fed in arbitrary pieces into complete lines and holds the
 * unfinished rest as pending between feeds. A line that grows past the transcript line limit is
 * dropped in skipping mode until its line feed arrives.
 */
#include "src/tail/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trovik {
namespace {

// The views may refer to scratch or to the buffer, which these locals do not outlive, so they are
// copied to strings before return.
std::vector<std::string> feed(LineBuffer& buffer, std::string_view bytes) {
  std::vector<std::string_view> views;
  std::string scratch;
  buffer.feed(bytes, views, scratch);
  return {views.begin(), views.end()};
}

using Lines = std::vector<std::string>;

TEST(LineBuffer, SplitsCompleteLinesAndKeepsTheRest) {
  struct Case {
    std::vector<std::string> feeds;
    Lines lines;  // every line the feeds finish, in order
    std::string pending;
  };
  // Empty lines are dropped, pieces of one line are joined across feeds, and bytes after the last
  // line feed stay pending.
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}, ""},
      {{"a\n\n\nb"}, {"a"}, "b"},
      {{"ab", "c", "d\ne"}, {"abcd"}, "e"},
      {{"ab", "\n"}, {"ab"}, ""},
      {{"\n", "\n"}, {}, ""},
      {{"x", "y\nz\n", "w"}, {"xy", "z"}, "w"},
  };
  for (const Case& c : cases) {
    LineBuffer buffer;
    Lines got;
    for (const auto& f : c.feeds) {
      for (auto& line : feed(buffer, f)) got.push_back(line);
    }
    EXPECT_EQ(got, c.lines) << c.feeds.front();
    EXPECT_EQ(buffer.pending(), c.pending);
  }
}

// Exactly 4 MiB stays pending. One byte more empties pending and sets skipping, which keeps
// pending below kMaxPending. The next line feed ends skipping and discards the rest of that line.
TEST(LineBuffer, LineThatNeverEndsIsCappedThenSkippedToItsLineFeed) {
  LineBuffer buffer;
  const std::string piece(1024 * 1024, 'x');
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(feed(buffer, piece).empty());
  EXPECT_EQ(buffer.pending().size(), 4u * 1024 * 1024);  // a line of exactly 4 MiB may still be read
  EXPECT_FALSE(buffer.skipping());
  EXPECT_TRUE(feed(buffer, "x").empty());  // 4 MiB + 1: too long for any parser
  EXPECT_TRUE(buffer.skipping());
  EXPECT_TRUE(buffer.pending().empty());
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(feed(buffer, piece).empty());
    EXPECT_LT(buffer.pending().size(), LineBuffer::kMaxPending);
  }
  EXPECT_EQ(feed(buffer, "tail of the long line\nnext\nhalf"), (Lines{"next"}));
  EXPECT_FALSE(buffer.skipping());
  EXPECT_EQ(buffer.pending(), "half");
}

// With extra 0 the line is exactly kMaxTranscriptLine and is returned. With extra 1 it is dropped,
// and "next" still comes through.
TEST(LineBuffer, FourMiBLineInPartsIsKeptAndOneByteMoreIsNot) {
  for (std::size_t extra : {0u, 1u}) {
    LineBuffer buffer;
    const std::string head(kMaxTranscriptLine - 10 + extra, 'a');
    EXPECT_TRUE(feed(buffer, head).empty());
    const auto lines = feed(buffer, "0123456789\nnext\n");
    if (extra == 0) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].size(), kMaxTranscriptLine);
      EXPECT_EQ(lines[1], "next");
    } else {
      EXPECT_EQ(lines, (Lines{"next"}));
    }
  }
}

// Without clear, "a\n" would be discarded as the end of the skipped line.
TEST(LineBuffer, ClearForgetsPendingAndSkipping) {
  LineBuffer buffer;
  (void)feed(buffer, std::string(LineBuffer::kMaxPending, 'x'));
  EXPECT_TRUE(buffer.skipping());
  buffer.clear();
  EXPECT_EQ(feed(buffer, "a\n"), (Lines{"a"}));
}

}  // namespace
}  // namespace trovik
