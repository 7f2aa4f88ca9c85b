// A small RFC 6238 implementation (HMAC-SHA-1, 30-second steps, 6 digits) for the admin journeys: the
// tests compute authenticator codes themselves from the binding key the console shows.
import crypto from 'node:crypto'

const BASE32 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567'
export const STEP_SECONDS = 30

export function base32Decode(text) {
  const clean = text.toUpperCase().replace(/[\s=-]/g, '')
  let bits = 0
  let value = 0
  const bytes = []
  for (const char of clean) {
    const index = BASE32.indexOf(char)
    if (index < 0) throw new Error(`not Base32: ${char}`)
    value = (value << 5) | index
    bits += 5
    if (bits >= 8) {
      bytes.push((value >>> (bits - 8)) & 0xff)
      bits -= 8
    }
  }
  return Buffer.from(bytes)
}

// HOTP (RFC 4226) of a raw key and a counter.
export function hotp(key, counter, digits = 6) {
  const message = Buffer.alloc(8)
  message.writeBigUInt64BE(BigInt(counter))
  const digest = crypto.createHmac('sha1', key).update(message).digest()
  const offset = digest[digest.length - 1] & 0x0f
  const binary = digest.readUInt32BE(offset) & 0x7fffffff
  return String(binary % 10 ** digits).padStart(digits, '0')
}

export function timeStep(atMs = Date.now()) {
  return Math.floor(atMs / 1000 / STEP_SECONDS)
}

export function totpAtStep(base32Key, step, digits = 6) {
  return hotp(base32Decode(base32Key), step, digits)
}

// Codes for an authenticator that the service accepts once per step: each call answers a code of a
// step not used before, within the service's window of one step either side (waiting when needed).
export function authenticator(base32Key) {
  let lastStep = -1
  return async function nextCode() {
    for (;;) {
      const current = timeStep()
      const step = Math.max(current, lastStep + 1)
      if (step <= current + 1) {
        lastStep = step
        return totpAtStep(base32Key, step)
      }
      await new Promise((resolve) => setTimeout(resolve, 1000))
    }
  }
}
