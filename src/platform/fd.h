#pragma once
// The one owner of a file descriptor: every descriptor the program opens is
// held by a UniqueFd and closed when it goes out of scope. And how many the
// process may have open.

#include <cstddef>

namespace trovik::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives up ownership without closing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the current descriptor (if any) and owns `fd` instead.
  void reset(int fd = -1);
  // Closes now and reports close's own error number (0 when it succeeded), for
  // writers that must know whether the data reached the file.
  [[nodiscard]] int close_checked();

 private:
  int fd_ = -1;
};

// The most descriptors the process may have open at once, as its limit
// stands now (ulimit -n); SIZE_MAX when there is none.
[[nodiscard]] std::size_t descriptor_limit();
// The descriptors the process has open now; 0 when the system does not tell.
[[nodiscard]] std::size_t descriptors_open();

}  // namespace trovik::platform
