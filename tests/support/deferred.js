// A promise together with the functions that settle it, for tests that decide when work finishes.
export function deferred() {
  let resolve
  let reject
  const promise = new Promise((settle, fail) => {
    resolve = settle
    reject = fail
  })
  return { promise, resolve, reject }
}
