// The heat colour scale and the prepared image of a decoded view: one pixel per cell, column c at x = c,
// band r at y = r (the top band first), so that the renderer draws the grid by column strips.

const STOPS = [
  [15, 35, 40],
  [19, 64, 78],
  [25, 101, 109],
  [44, 142, 117],
  [113, 177, 89],
  [200, 199, 78],
  [245, 224, 124],
]
const ZERO_COLOUR = [16, 30, 32]

function interpolate(value) {
  if (value === 0) return ZERO_COLOUR
  const position = Math.min(value / 255, 0.999) * (STOPS.length - 1)
  const index = Math.floor(position)
  const fraction = position - index
  const from = STOPS[index]
  const to = STOPS[index + 1]
  return from.map((channel, i) => Math.round(channel + (to[i] - channel) * fraction))
}

// 256 colours, [r, g, b] each.
export const HEAT_COLOURS = Object.freeze(Array.from({ length: 256 }, (_, value) => Object.freeze(interpolate(value))))

export function heatColour(value) {
  return HEAT_COLOURS[Math.max(0, Math.min(255, Math.round(value)))]
}

export function heatColourCss(value) {
  const [r, g, b] = heatColour(value)
  return `rgb(${r}, ${g}, ${b})`
}

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1

// The scale packed as 32-bit RGBA words in the machine's byte order, for writing whole pixels.
const PACKED = (() => {
  const words = new Uint32Array(256)
  HEAT_COLOURS.forEach(([r, g, b], value) => {
    words[value] = littleEndian ? ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 255) >>> 0
  })
  return words
})()

// RGBA pixels (cols × rows) of a decoded view.
export function buildHeatPixels({ heat, cols, rows }) {
  const pixels = new Uint8ClampedArray(cols * rows * 4)
  const words = new Uint32Array(pixels.buffer)
  for (let c = 0; c < cols; c += 1) {
    let cell = c * rows
    for (let r = 0; r < rows; r += 1) words[r * cols + c] = PACKED[heat[cell++]]
  }
  return pixels
}
