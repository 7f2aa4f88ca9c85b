// Abort errors are told apart from failures by their name, as the service client does.

export function abortError(message = 'Request aborted') {
  const error = new Error(message)
  error.name = 'AbortError'
  return error
}

export function isAbortError(error) {
  return error?.name === 'AbortError'
}
