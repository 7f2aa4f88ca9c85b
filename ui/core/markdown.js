// The one Markdown renderer of the interface: service text (analysis reports, answers, news) becomes
// sanitised HTML here and nowhere else. Line breaks are kept, Chinese bold runs that touch the next
// word are still bold, and the sanitiser drops scripts, frames, images, forms, style sheets and inline styles.
import { Marked } from 'marked'
import DOMPurify from 'dompurify'

// A form in service text could submit and reload the page, losing the user's unsent work.
const FORBID_TAGS = ['img', 'iframe', 'style', 'script', 'form']
const FORBID_ATTR = ['style']
const HAN = /\p{Script=Han}/u
const CJK_STRONG = /^\*\*([^*\n]+)\*\*(?=[\p{L}\p{N}])/u

// "**强势**突破": the standard rules refuse a closing "**" that touches a following letter; Chinese
// text has no spaces, so such a run is bold when it holds at least one Han character.
const cjkStrong = {
  name: 'cjkStrong',
  level: 'inline',
  start(src) {
    const at = src.indexOf('**')
    return at < 0 ? undefined : at
  },
  tokenizer(src) {
    const match = CJK_STRONG.exec(src)
    if (!match || !HAN.test(match[1])) return undefined
    return { type: 'cjkStrong', raw: match[0], tokens: this.lexer.inlineTokens(match[1]) }
  },
  renderer(token) {
    return `<strong>${this.parser.parseInline(token.tokens)}</strong>`
  },
}

const marked = new Marked({ breaks: true, gfm: true, async: false })
marked.use({ extensions: [cjkStrong] })

// Links in service text never replace the app: they open in a new browsing context (inside the host,
// the external-link interception hands them to the system browser).
function openLinksApart(node) {
  if (node.localName === 'a' && node.hasAttribute('href')) {
    node.setAttribute('target', '_blank')
    node.setAttribute('rel', 'noopener noreferrer')
  }
}

let purifier = null
function sanitiser() {
  if (!purifier) {
    purifier = DOMPurify(globalThis.window)
    purifier.addHook?.('afterSanitizeAttributes', openLinksApart)
  }
  return purifier
}

function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`)
}

// Where the sanitiser cannot run (a page without a full DOM) it would hand the markup back unchanged;
// the text is shown escaped instead, never as markup.
export function sanitizeHtml(html) {
  const purify = sanitiser()
  const text = String(html ?? '')
  if (!purify.isSupported) return escapeHtml(text)
  return purify.sanitize(text, { FORBID_TAGS, FORBID_ATTR })
}

// Markdown text → safe HTML. Anything that is not text renders as nothing.
export function renderMarkdown(text) {
  if (typeof text !== 'string' || text === '') return ''
  return sanitizeHtml(marked.parse(text))
}
