// The isolated-world half of the bridge. It runs only in the app's top frame, owns the message
// handler, and talks to the page's own scripts through DOM events carrying JSON text:
//   page -> host:  "ombrix-host-call"  {id, op, args}
//   host -> page:  "ombrix-host-reply" {id, ok, payload}   payload: JSON text of the value, or the error
//                  "ombrix-host-event" {event, payload}
//   presence:      "ombrix-host-probe" is cancelled when the bridge is there.
#pragma once

namespace ombrix {

inline constexpr const char* kBridgeWorld = "ombrix-bridge";
inline constexpr const char* kBridgeHandler = "ombrix";

inline constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.ombrix
  const doc = document
  const answer = (id, ok, payload) =>
    doc.dispatchEvent(new CustomEvent('ombrix-host-reply', { detail: JSON.stringify({ id, ok, payload }) }))
  doc.addEventListener('ombrix-host-probe', (event) => event.preventDefault())
  doc.addEventListener('ombrix-host-call', (event) => {
    let call
    try {
      call = JSON.parse(String(event.detail))
    } catch {
      return
    }
    if (!call || typeof call.id !== 'string') return
    handler.postMessage(JSON.stringify({ op: call.op, args: call.args ?? {} })).then(
      (text) => answer(call.id, true, typeof text === 'string' ? text : 'null'),
      (error) => answer(call.id, false, String((error && error.message) || error)),
    )
  })
  globalThis.__ombrixDeliverEvent = (text) =>
    doc.dispatchEvent(new CustomEvent('ombrix-host-event', { detail: text }))
})())JS";

}  // namespace ombrix
