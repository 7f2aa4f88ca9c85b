// The stack of detail pages the back action returns to. It never holds more than 15 entries.
export const BACK_STACK_LIMIT = 15

export function pushEntry(stack, entry) {
  stack.push(entry)
  while (stack.length > BACK_STACK_LIMIT) stack.shift()
  return stack
}
