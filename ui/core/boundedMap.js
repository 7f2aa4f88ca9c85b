// Insertion-order bounded cache: storing a key moves it to the end, overflow drops the oldest key,
// reading does not reorder.

export function storeBounded(map, key, value, limit) {
  map.delete(key)
  map.set(key, value)
  while (map.size > limit) map.delete(map.keys().next().value)
  return value
}
