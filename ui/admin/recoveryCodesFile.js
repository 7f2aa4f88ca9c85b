// The recovery-code file offered once after a setup: plain UTF-8 text with two heading lines, an empty
// line and one code per line. It is handed over as a page-made download: the desktop host turns that
// into its native save dialog, a browser into its usual download.

export const RECOVERY_FILE_NAME = 'Ombrix-View-recovery-codes.txt'
// The file's own text, the same in every interface language.
const HEADING = 'Ombrix View 后台一次性恢复码' // i18n-ignore
const ADVICE = '请离线妥善保存，每枚仅可使用一次。' // i18n-ignore

export function recoveryCodesText(codes) {
  const lines = (Array.isArray(codes) ? codes : []).map((code) => String(code))
  return [HEADING, ADVICE, '', ...lines].join('\n') + '\n'
}

export function saveRecoveryCodes(codes, doc = globalThis.document) {
  const blob = new Blob([recoveryCodesText(codes)], { type: 'text/plain;charset=utf-8' })
  const url = URL.createObjectURL(blob)
  const link = doc.createElement('a')
  link.href = url
  link.download = RECOVERY_FILE_NAME
  link.rel = 'noopener'
  link.hidden = true
  doc.body.appendChild(link)
  try {
    link.click()
  } finally {
    link.remove()
    // The download has taken its copy once the click returned; give slow engines a moment anyway.
    setTimeout(() => URL.revokeObjectURL(url), 60_000)
  }
}
