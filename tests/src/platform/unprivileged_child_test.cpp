// The helper that runs a step in a forked child as a user who may not write
// every file: whatever the step does, only the parent comes back into the
// test program. A child that came back would run the rest of the suite a
// second time while the parent waits for it.

#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace trovik::testing {
namespace {

namespace fs = std::filesystem;

TEST(UnprivilegedChild, AStepThatThrowsIsAFailureInTheParentAlone) {
  struct Case {
    const char* name;
    std::function<std::string()> step;
    const char* told;
  };
  const Case cases[] = {
      {"returns", [] { return std::string("done"); }, "done"},
      {"throws a standard exception", []() -> std::string { throw std::runtime_error("no such file"); },
       "the child ended abnormally: the step threw: no such file"},
      {"throws something else", []() -> std::string { throw 42; },
       "the child ended abnormally: the step threw something other than an exception"},
  };
  // Where a child that came back says so; the child's user may write there.
  const TempDir dir("child");
  give_to_runner(dir.path());
  const fs::path came_back = dir / "came-back";
  const pid_t parent = ::getpid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string told;
    try {
      told = in_unprivileged_child(c.step);
    } catch (...) {
      if (::getpid() == parent) throw;
      // The child's copy of the program: ended here, before it runs any more tests.
      std::ofstream(came_back) << c.name;
      ::_exit(3);
    }
    EXPECT_EQ(told, c.told);
    EXPECT_FALSE(fs::exists(came_back)) << "the child came back into the test program";
  }
}

}  // namespace
}  // namespace trovik::testing
