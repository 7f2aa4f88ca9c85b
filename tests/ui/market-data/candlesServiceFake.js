// A service client stand-in whose answers the test releases by hand; an abort rejects at once
// (unless the fake plays a slow network that answers anyway).

export function controllableService({ honourAbort = true } = {}) {
  const calls = []
  const request = (path, options = {}) =>
    new Promise((resolve, reject) => {
      const call = { path, options, resolve, reject, aborted: false }
      calls.push(call)
      options.signal?.addEventListener('abort', () => {
        call.aborted = true
        if (honourAbort) reject(Object.assign(new Error('Request aborted'), { name: 'AbortError' }))
      })
    })
  return { calls, request }
}

export async function flush(times = 5) {
  for (let i = 0; i < times; i += 1) await new Promise((resolve) => setTimeout(resolve, 0))
}
