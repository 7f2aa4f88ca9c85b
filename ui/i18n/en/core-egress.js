// English rows for the texts of the host's network egress (interface side and host answers).
export default {
  '请求地址不支持': 'Request address not supported',
  '请求参数无效': 'Invalid request',
  '请求过多，请稍后重试': 'Too many requests. Please try again later.',
  '请求不存在或已结束': 'The request does not exist or has ended',
  '网络连接失败': 'Network connection failed',
  '网络请求超时': 'The network request timed out',
  '安全连接校验失败': 'The secure connection could not be verified',
  '实时连接已关闭': 'The live connection is closed',
  '实时连接失败': 'The live connection failed',
}
