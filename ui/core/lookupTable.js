// Tables looked up with text that comes from outside (service answers, stored records): without a
// prototype, so that names such as "__proto__", "constructor" or "toString" find nothing and can never
// replace the table's prototype.

// A frozen, prototype-free copy of a fixed table.
export function lookupTable(entries) {
  return Object.freeze(Object.assign(Object.create(null), entries))
}

// An empty prototype-free table, optionally filled with the own entries of `source`.
export function emptyTable(source) {
  const table = Object.create(null)
  if (source) for (const key of Object.keys(source)) table[key] = source[key]
  return table
}

// The value of an own entry, or undefined.
export function ownValue(table, key) {
  return table !== null && table !== undefined && Object.hasOwn(table, key) ? table[key] : undefined
}
