// A stand-in for the host's isolated-world bridge script (src/main/bridge_script.h), speaking the
// same DOM-event protocol, for unit tests of the interface side of the host.
export function installFakeHost(handlers = {}) {
  const calls = []
  const onProbe = (event) => event.preventDefault()
  const onCall = async (event) => {
    const { id, op, args } = JSON.parse(event.detail)
    calls.push({ op, args })
    let reply
    try {
      const handler = handlers[op]
      if (!handler) throw new Error('宿主不支持此操作')
      reply = { id, ok: true, payload: JSON.stringify((await handler(args)) ?? null) }
    } catch (error) {
      reply = { id, ok: false, payload: String(error.message) }
    }
    document.dispatchEvent(new CustomEvent('ombrix-host-reply', { detail: JSON.stringify(reply) }))
  }
  document.addEventListener('ombrix-host-probe', onProbe)
  document.addEventListener('ombrix-host-call', onCall)
  return {
    calls,
    emit(event, payload) {
      document.dispatchEvent(new CustomEvent('ombrix-host-event', { detail: JSON.stringify({ event, payload }) }))
    },
    remove() {
      document.removeEventListener('ombrix-host-probe', onProbe)
      document.removeEventListener('ombrix-host-call', onCall)
    },
  }
}
