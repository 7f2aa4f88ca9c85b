// English rows for the service client, session and formatter texts.
export default {
  '请求超时，请重试': 'Request timed out. Please retry.',
  '服务器返回异常，请稍后重试': 'The server answered abnormally. Please retry later.',
  '连接中断，本次请求未完成，请重试': 'Connection interrupted; the request did not complete. Please retry.',
  '操作太频繁，稍后再试': 'Too many requests. Try again later.',
  '本次解盘未完成，请重试': 'This analysis did not complete. Please retry.',
  '连接恢复超时，可重试读取结果': 'Recovery timed out. You can retry reading the result.',
  '[api] 请求失败': '[api] Request failed',
  '[api] 异常': '[api] Error',
  '[api] 安全存储暂不可用': '[api] Secure storage unavailable',
  '[settings] 异常': '[settings] Error',
  '年': 'Year',
  '月': 'Month',
}
