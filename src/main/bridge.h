// The IPC bridge between the page and the host.
//
// The page sends {op, args} messages and always gets exactly one answer: a JSON value or an error
// text (which rejects the page's promise with Error(text)). Messages are honoured only from the app's
// own origin in the top frame; that check happens inside the bridge, before any handler runs.
// The host can also push events to the page (see ui/core/hostBridge.js, `onHostEvent`).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrix {

// The answer to one page message. Copyable handle; the first answer wins, later ones are ignored.
// Safe to call from any thread: the bridge delivers it on the main thread.
// If every copy is destroyed without an answer, the page gets the error "内部错误".
class Reply {
 public:
  struct State;
  explicit Reply(std::shared_ptr<State> state);
  void value(nlohmann::json result) const;
  void error(std::string message) const;

 private:
  std::shared_ptr<State> state_;
};

using OperationHandler = std::function<void(const nlohmann::json& args, Reply reply)>;

class Bridge {
 public:
  virtual ~Bridge() = default;
  // Registers the handler of one operation name (e.g. "http.fetch"); called on the main thread
  // before the page loads. Unknown operation names are refused by the bridge itself.
  virtual void on(std::string op, OperationHandler handler) = 0;
  // Pushes an event to the page; callable from any thread, delivered in call order.
  virtual void emit(std::string event, nlohmann::json payload) = 0;
};

}  // namespace ombrix
