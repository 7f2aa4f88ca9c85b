/*
 * A locked queue of byte chunks between a producer, which pushes and then finishes or fails, and
 * one reader blocking in read; close discards everything and, if the body had not ended, tells the
 * producer through onClosed.
 */
#include "egress/body_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ombrix::egress {

BodyChannel::BodyChannel(std::size_t lowWater, std::function<void()> onDrained, std::function<void()> onClosed)
    : lowWater_(lowWater), onDrained_(std::move(onDrained)), onClosed_(std::move(onClosed)) {}

void BodyChannel::push(std::string bytes) {
  // Empty chunks are never queued, and pushes after the end or a close are dropped.
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  if (closed_ || ended_) return;
  buffered_ += bytes.size();
  chunks_.push_back(std::move(bytes));
  changed_.notify_all();
}

void BodyChannel::finish() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void BodyChannel::fail(std::string message) {
  std::lock_guard lock(mutex_);
  // Whichever of finish or fail comes first decides how the body ends.
  if (ended_) return;
  ended_ = true;
  failure_ = std::move(message);
  changed_.notify_all();
}

std::size_t BodyChannel::buffered() const {
  std::lock_guard lock(mutex_);
  return buffered_;
}

std::optional<std::size_t> BodyChannel::read(char* out, std::size_t size, const std::function<bool()>& cancelled,
                                             std::string& error) {
  std::unique_lock lock(mutex_);
  // Bytes already received are delivered before a failure is reported.
  while (chunks_.empty() && !ended_) {
    if (cancelled()) return std::nullopt;
    // Polls every 50 ms because cancellation sends no notification.
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (chunks_.empty()) {
    if (failure_) {
      error = *failure_;
      return std::nullopt;
    }
    return 0;
  }
  std::size_t copied = 0;
  while (copied < size && !chunks_.empty()) {
    std::string& front = chunks_.front();
    std::size_t n = std::min(size - copied, front.size() - offset_);
    std::memcpy(out + copied, front.data() + offset_, n);
    copied += n;
    offset_ += n;
    if (offset_ == front.size()) {
      chunks_.pop_front();
      offset_ = 0;
    }
  }
  // Fires once per crossing: with lowWater 64, reading 50 of 100 buffered bytes leaves 50 and
  // calls onDrained; a following read from 50 does not.
  bool crossedLowWater = buffered_ >= lowWater_ && buffered_ - copied < lowWater_;
  buffered_ -= copied;
  // The callback runs unlocked so it may call back into the channel.
  lock.unlock();
  if (crossedLowWater && onDrained_) onDrained_();
  return copied;
}

void BodyChannel::close() {
  bool early = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // Only a close before the end notifies the producer.
    early = !ended_;
    chunks_.clear();
    buffered_ = 0;
    changed_.notify_all();
  }
  if (early && onClosed_) onClosed_();
}

}  // namespace ombrix::egress
