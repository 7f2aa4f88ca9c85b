// The shell's global toast: any code raises `ombrix:toast` with the text; it shows for 2.2 s after the last one.
import { shell } from './shellState.js'

export const TOAST_MS = 2200
let toastTimer = null

export function showToast(text) {
  shell.toast = typeof text === 'string' && text.trim() ? text : '操作失败'
  clearTimeout(toastTimer)
  toastTimer = setTimeout(() => {
    shell.toast = ''
  }, TOAST_MS)
}

export function toast(text) {
  window.dispatchEvent(new CustomEvent('ombrix:toast', { detail: text }))
}

export function onToastEvent(event) {
  showToast(event?.detail)
}

export function clearToast() {
  clearTimeout(toastTimer)
  shell.toast = ''
}
