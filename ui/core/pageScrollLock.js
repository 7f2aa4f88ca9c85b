// One shared lock on the page's scroll: every modal layer takes a token; the body scrolls again only
// when the last token is returned.
const tokens = new Set()
let nextToken = 1
let savedOverflow = null

export function lockPageScroll() {
  const token = nextToken++
  if (tokens.size === 0) {
    savedOverflow = document.body.style.overflow
    document.body.style.overflow = 'hidden'
  }
  tokens.add(token)
  return token
}

export function unlockPageScroll(token) {
  if (!tokens.delete(token) || tokens.size > 0) return
  document.body.style.overflow = savedOverflow ?? ''
  savedOverflow = null
}
