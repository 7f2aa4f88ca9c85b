// Error objects raised by the service client: a user-facing message plus what the service told us.

export function serviceError(message, { status, code, retryAfter } = {}) {
  const error = new Error(message)
  if (status !== undefined && status !== null) error.status = status
  if (code !== undefined && code !== null) error.code = code
  if (retryAfter !== undefined) error.retryAfter = retryAfter
  return error
}

// A failure while reading an answer body; it already carries its user-facing text.
export function bodyFailure(message) {
  const error = serviceError(message)
  error.bodyFailure = true
  return error
}

export function abortError(message) {
  const error = new Error(message)
  error.name = 'AbortError'
  return error
}

export function timeoutError(message) {
  const error = new Error(message)
  error.name = 'TimeoutError'
  return error
}

export function isAbortError(error) {
  return error?.name === 'AbortError'
}

export const MESSAGES = Object.freeze({
  timeout: '请求超时，请重试',
  badAnswer: '服务器返回异常，请稍后重试',
  interrupted: '连接中断，本次请求未完成，请重试',
  throttled: '操作太频繁，稍后再试',
  analysisIncomplete: '本次解盘未完成，请重试',
  recoveryTimeout: '连接恢复超时，可重试读取结果',
})
