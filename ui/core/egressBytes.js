// Bytes cross the host bridge as standard Base64 text.
const BTOA_SLICE = 0x8000

export function bytesToBase64(bytes) {
  if (typeof bytes.toBase64 === 'function') return bytes.toBase64()
  let binary = ''
  for (let i = 0; i < bytes.length; i += BTOA_SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + BTOA_SLICE))
  }
  return btoa(binary)
}

export function base64ToBytes(text) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text)
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}
