// A relay is untrusted: whatever it sends, and however it stops taking what
// the link writes, the link holds only a bounded part of it.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/src/link/link_rig.h"
#include "tests/support/heap_use.h"

namespace trovik {
namespace {

using testing::heap_in_use;
using testing::LinkRig;

// A text frame of exactly `size` bytes whose kind the link does not know.
std::string unknown_frame(std::size_t size) {
  const std::string bare = R"({"pad":"","t":"flood"})";
  return R"({"pad":")" + std::string(size - bare.size(), 'x') + R"(","t":"flood"})";
}

// The relay never reads and writes large frames as fast as the link takes
// them, while the inbox keeps changing so that the link's writes stall.
// Whether the frames are over the cap or just within it, the heap grows by
// a few frames at most, and the link connects again once the session drops.
TEST(RelayFlood, ARelayThatNeverReadsAndFloodsCannotGrowTheHeap) {
  struct Case {
    const char* what;
    std::size_t frame;
  };
  const Case cases[] = {{"1 MB frames", 1'000'000}, {"frames at the cap", LinkTimings{}.max_frame}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.start_then_stop_reading(Seconds(1.0)));

    std::string frame = unknown_frame(c.frame);  // the relay's own, before the count starts
    const std::size_t before = heap_in_use();
    std::size_t peak = before;
    ASSERT_TRUE(rig.relay.flood(std::move(frame)));
    // Every frame the relay gets out is a moment to look at the heap.
    ASSERT_TRUE(rig.publish_until_dropped([&] { peak = std::max(peak, heap_in_use()); }));
    EXPECT_LE(peak - before, std::size_t{4} << 20) << rig.relay.flooded() << " frames flooded";

    rig.relay.set_reading(true);
    ASSERT_TRUE(rig.wait_for_status("link: connected", 2));
  }
}

}  // namespace
}  // namespace trovik
