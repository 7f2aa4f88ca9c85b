// English rows for the language and theme settings' own texts.
export default {
  '简体中文': 'Simplified Chinese',
  '繁體中文': 'Traditional Chinese',
  '跟随系统': 'System',
  '浅色': 'Light',
  '深色': 'Dark',
  '语言资源加载失败，请重试': 'Could not load this language. Please retry.',
}
