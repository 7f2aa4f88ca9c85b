/*
 * Carries page calls from WebKitGTK script messages to registered operation handlers, and sends
 * host events back to the page as script. Each incoming message gets a Reply whose shared State
 * holds its own references to the WebKit reply and the JavaScript context. Copies of that Reply
 * given to handlers share the State, and the first value or error settles the page's promise on
 * the main thread. If every copy is dropped unanswered, the State's destructor answers with an
 * internal error.
 */
#include "main/webkit_bridge.h"

#include <atomic>
#include <iostream>
#include <optional>

#include "main/app_origin.h"
#include "main/bridge_script.h"
#include "main/command_messages.h"
#include "main/main_thread.h"

namespace ombrix {

struct Reply::State {
  State(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply(webkit_script_message_reply_ref(reply)), context(JSC_CONTEXT(g_object_ref(context))) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The first answer wins; the page's promise is settled on the main thread.
  void settle(std::optional<std::string> valueJson, std::string error) {
    // exchange returns the old flag, so a second answer, or the destructor's fallback after a real
    // one, returns here and leaves the page untouched.
    if (answered.exchange(true)) return;
    // The queued task takes its own references, so it stays valid even if the State is destroyed
    // before the main loop runs it.
    WebKitScriptMessageReply* target = webkit_script_message_reply_ref(reply);
    JSCContext* valueContext = JSC_CONTEXT(g_object_ref(context));
    runOnMainThread([target, valueContext, valueJson = std::move(valueJson), error = std::move(error)] {
      if (valueJson) {
        // The result reaches the page as a JSON string, not as a JavaScript object, so the page
        // side must parse it.
        JSCValue* value = jsc_value_new_string(valueContext, valueJson->c_str());
        webkit_script_message_reply_return_value(target, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(target, error.c_str());
      }
      webkit_script_message_reply_unref(target);
      g_object_unref(valueContext);
    });
  }

  ~State() {
    // Answers with an internal error only when no handler answered; otherwise the flag makes this
    // call do nothing.
    settle(std::nullopt, messages::kInternalError);
    WebKitScriptMessageReply* target = reply;
    JSCContext* valueContext = context;
    runOnMainThread([target, valueContext] {
      webkit_script_message_reply_unref(target);
      g_object_unref(valueContext);
    });
  }

  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};
};

Reply::Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

void Reply::value(nlohmann::json result) const {
  // error_handler_t::replace substitutes invalid UTF-8 in strings instead of throwing, so a
  // handler's bad text cannot raise an exception here.
  state_->settle(result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {});
}

void Reply::error(std::string message) const { state_->settle(std::nullopt, std::move(message)); }

WebKitBridge::WebKitBridge(WebKitWebView* view, WebKitUserContentManager* contents)
    : view_(view), contents_(contents) {
  static const char* const kAppPages[] = {"ombrix://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, kAppPages, nullptr);
  webkit_user_content_manager_add_script(contents_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(contents_, kBridgeHandler, kBridgeWorld);
  // The ::ombrix detail connects this handler only to messages sent to the handler of that name.
  messageSignal_ = g_signal_connect(contents_, "script-message-with-reply-received::ombrix",
                                    G_CALLBACK(onScriptMessage), this);
}

WebKitBridge::~WebKitBridge() {
  // The signal is disconnected first, so no message can reach a bridge that is being destroyed.
  g_signal_handler_disconnect(contents_, messageSignal_);
  webkit_user_content_manager_unregister_script_message_handler_in_world(contents_, kBridgeHandler, kBridgeWorld);
}

// A later registration for the same op replaces the earlier handler.
void WebKitBridge::on(std::string op, OperationHandler handler) { handlers_[std::move(op)] = std::move(handler); }

void WebKitBridge::emit(std::string event, nlohmann::json payload) {
  const nlohmann::json envelope{{"event", std::move(event)}, {"payload", std::move(payload)}};
  // The envelope travels as a JSON string literal; ensure_ascii keeps the script plain ASCII.
  const nlohmann::json text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The page receives a string that it must parse, never an object written into the script; the
  // guard skips delivery while the page has not yet defined the receiver.
  std::string script = "globalThis.__ombrixDeliverEvent && __ombrixDeliverEvent(" +
                       text.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ")";
  WebKitWebView* view = view_;
  runOnMainThread([view, script = std::move(script)] {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

gboolean WebKitBridge::onScriptMessage(WebKitUserContentManager*, JSCValue* message,
                                       WebKitScriptMessageReply* reply, gpointer self) {
  auto* bridge = static_cast<WebKitBridge*>(self);
  // The Reply is made before any check, so every path, including a thrown exception, settles the
  // page's promise.
  Reply answer(std::make_shared<Reply::State>(reply, jsc_value_get_context(message)));
  try {
    const char* uri = webkit_web_view_get_uri(bridge->view_);
    // Refuses the call when the view has moved away from an app address or when the message is not
    // a string.
    if (uri == nullptr || !isAppUri(uri) || !jsc_value_is_string(message)) {
      answer.error(messages::kUntrustedCaller);
      // Returning TRUE tells WebKit that the reply has been taken and will be answered; here it
      // already has been, with an error.
      return TRUE;
    }
    gchar* text = jsc_value_to_string(message);
    // A null conversion becomes empty text, which fails to parse and is answered with bad
    // arguments.
    const std::string owned(text != nullptr ? text : "");
    g_free(text);
    bridge->dispatch(owned, answer);
  } catch (const std::exception& error) {
    std::cerr << "[host] bridge handler failed: " << error.what() << "\n";
    answer.error(messages::kInternalError);
  }
  return TRUE;
}

void WebKitBridge::dispatch(const std::string& text, Reply reply) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and is
  // therefore rejected.
  const auto call = nlohmann::json::parse(text, nullptr, false);
  if (!call.is_object() || !call.contains("op") || !call["op"].is_string()) {
    reply.error(messages::kBadArguments);
    return;
  }
  const auto found = handlers_.find(call["op"].get<std::string>());
  if (found == handlers_.end()) {
    reply.error(messages::kUnknownOperation);
    return;
  }
  // Missing args count as an empty object, while present args that are not an object, such as [1]
  // or "x", are rejected.
  const nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();
  if (!args.is_object()) {
    reply.error(messages::kBadArguments);
    return;
  }
  // The handler gets its own Reply copy and may keep it to answer later; the shared State lives
  // until the last copy is dropped.
  found->second(args, reply);
}

}  // namespace ombrix
