// A response body handed from the egress worker to a reader on another thread (the web view's
// stream reads of an "ombrix-egress:" body response). Thread-safe; the reader blocks for bytes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace ombrix::egress {

class BodyChannel {
 public:
  // Called without the lock held: when the reader has drained the buffer below `lowWater`
  // (the producer may resume), and when the reader closed the stream early.
  BodyChannel(std::size_t lowWater, std::function<void()> onDrained, std::function<void()> onClosed);

  // Producer side.
  void push(std::string bytes);
  void finish();
  void fail(std::string message);
  std::size_t buffered() const;

  // Reader side. Copies up to `size` bytes; 0 at the end of the body; nothing on failure (the message
  // is stored in `error`) or when `cancelled()` turns true while waiting.
  std::optional<std::size_t> read(char* out, std::size_t size, const std::function<bool()>& cancelled,
                                  std::string& error);
  void close();

 private:
  const std::size_t lowWater_;
  std::function<void()> onDrained_;
  std::function<void()> onClosed_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  std::size_t offset_ = 0;  // into chunks_.front()
  std::size_t buffered_ = 0;
  bool ended_ = false;
  bool closed_ = false;
  std::optional<std::string> failure_;
};

}  // namespace ombrix::egress
