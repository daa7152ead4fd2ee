#include "src/platform/fd.h"
#include "src/platform/random.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <set>

namespace trovik::platform {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhateverPathItTakes) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const int a = fds[0];
  const int b = fds[1];
  {
    UniqueFd first(a);
    UniqueFd moved(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(moved.get(), a);
    UniqueFd other(b);
    other = std::move(moved);  // closes b, takes a
    EXPECT_FALSE(is_open(b));
    EXPECT_TRUE(is_open(a));
  }
  EXPECT_FALSE(is_open(a));

  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd kept(fds[0]);
  const int raw = UniqueFd(fds[1]).release();  // released: still open
  EXPECT_TRUE(is_open(raw));
  ::close(raw);
  EXPECT_EQ(kept.close_checked(), 0);
  EXPECT_FALSE(kept.valid());
  EXPECT_EQ(kept.close_checked(), 0);  // nothing left to close
}

TEST(Random, FillsEveryByteAndDiffers) {
  // A large request crosses getrandom's short-read boundary for big buffers.
  std::vector<std::byte> big(1 << 20, std::byte{0});
  random_bytes(big);
  const auto zeros = std::count(big.begin(), big.end(), std::byte{0});
  EXPECT_LT(zeros, 1 << 13);  // about 4,096 expected
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 64; ++i) seen.insert(random_u64());
  EXPECT_EQ(seen.size(), 64u);
  random_bytes({});  // nothing asked, nothing done
}

}  // namespace
}  // namespace trovik::platform
