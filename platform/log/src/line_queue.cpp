/*
 * A bounded queue of lines in which pushing never waits for room: a full or closed queue refuses
 * the line and counts it.
 */
#include "kivo/log/line_queue.hpp"

namespace kivo::log {

bool LineQueue::try_push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || lines_.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    lines_.push_back(std::move(line));
  }
  ready_.notify_one();
  return true;
}

std::vector<std::string> LineQueue::take_all() {
  std::unique_lock lock(mutex_);
  // Lines left at close are still handed out, so an empty result means closed and drained.
  ready_.wait(lock, [&] { return closed_ || !lines_.empty(); });
  std::vector<std::string> taken(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  lines_.clear();
  return taken;
}

void LineQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::size_t LineQueue::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace kivo::log
