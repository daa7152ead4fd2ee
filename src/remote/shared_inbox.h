#pragma once
// The inbox text the phone server's connection threads serve: replaced whole
// by the main thread, read by each connection as a shared, unchanging text.
// Copies of a SharedInbox share one cell.

#include <memory>
#include <mutex>
#include <string>

namespace trovik {

inline constexpr std::string_view kEmptyInbox = "{}";

class SharedInbox {
 public:
  SharedInbox() : cell_(std::make_shared<Cell>()) {}

  void set(std::string text) {
    auto next = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(cell_->mutex);
    cell_->text.swap(next);
  }
  // The text as it is now; the lock is held only to copy the pointer.
  [[nodiscard]] std::shared_ptr<const std::string> get() const {
    std::lock_guard lock(cell_->mutex);
    return cell_->text;
  }

 private:
  struct Cell {
    std::mutex mutex;
    std::shared_ptr<const std::string> text = std::make_shared<const std::string>(kEmptyInbox);
  };
  std::shared_ptr<Cell> cell_;
};

}  // namespace trovik
