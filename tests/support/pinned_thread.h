#pragma once
// Runs a piece of a test on a thread of its own that may use only some
// processors, as taskset or a container's CPU set would leave a program.

#include <gtest/gtest.h>
#include <sched.h>

#include <span>
#include <thread>
#include <utility>

namespace trovik::testing {

template <class F>
void on_pinned_thread(std::span<const unsigned> cpus, F&& body) {
  std::thread pinned([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned cpu : cpus) CPU_SET(cpu, &set);
    ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
    std::forward<F>(body)();
  });
  pinned.join();
}

}  // namespace trovik::testing
