// English rows for the desktop host's texts: the interface side and the host commands' sentences
// that the interface shows unchanged.
export default {
  '桌面宿主不可用': 'The desktop host is not available',
  '只支持 HTTPS 链接': 'Only HTTPS links are supported',
  '系统安全存储暂不可用': 'System secure storage is unavailable right now',
  '无法恢复登录，请重新登录': 'Cannot restore your sign-in. Please sign in again.',
  '登录凭证格式无效': 'Invalid sign-in credential',
  '登录仅保留在当前窗口，系统安全存储暂不可用':
    'The sign-in lasts only for this window; system secure storage is unavailable',
  '本机登录清理未完成，请重试': 'Local sign-in cleanup did not finish. Please retry.',
  '链接无效': 'Invalid link',
  '只支持HTTPS外部链接': 'Only HTTPS external links are supported',
  '无法打开系统浏览器': 'Cannot open the system browser',
  '无法打开退出确认': 'Cannot open the exit confirmation',
  '图片尺寸过大': 'Image too large',
  '图片数据无效': 'Invalid image data',
  '图片格式无效': 'Invalid image format',
  '图片保存失败': 'Saving the image failed',
  '无法打开保存窗口': 'Cannot open the save window',
  '宿主不支持此操作': 'The host does not support this operation',
  '此页面无权调用宿主': 'This page may not call the host',
  '参数无效': 'Invalid arguments',
  '内部错误': 'Internal error',
}
