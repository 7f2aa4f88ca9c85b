// Finds the Chinese source strings of the interface: string and template literals in scripts,
// text and attribute values in Vue templates. Comments, console calls, console diagnostics passed
// on elsewhere (texts beginning with an area tag such as "[api] "), import paths and object keys
// are not visible text and are skipped; so is anything on the line of, or the line after, a
// comment containing "i18n-ignore" (for data that never reaches the screen).
import { readdirSync, readFileSync } from 'node:fs'
import { join, relative } from 'node:path'
import { babelParse, parse as parseSfc } from 'vue/compiler-sfc'

const HAN = /[\u3400-\u9fff]/
const DIAGNOSTIC_TAG = /^\[[a-z][a-z-]*\]\s/
const IGNORE_MARK = 'i18n-ignore'
// Stands in for a run-time value inside a template literal: a neutral number.
const VALUE_PLACEHOLDER = '1'

const NODE_TEXT = 2
const NODE_COMMENT = 3
const NODE_INTERPOLATION = 5
const PROP_ATTRIBUTE = 6
const PROP_DIRECTIVE = 7
const TAG_ELEMENT = 0

const SKIPPED_KEYS = new Set(['loc', 'start', 'end', 'extra', 'leadingComments', 'trailingComments', 'innerComments', 'comments', 'tokens'])

function isConsoleCall(node) {
  const callee = node.type === 'CallExpression' ? node.callee : null
  return callee?.type === 'MemberExpression' && callee.object?.type === 'Identifier' && callee.object.name === 'console'
}

function isDynamicImport(node) {
  return node.type === 'ImportExpression' || (node.type === 'CallExpression' && node.callee?.type === 'Import')
}

function isModuleDeclaration(node) {
  return /^(Import|ExportNamed|ExportAll)Declaration$/.test(node.type)
}

function templateText(node) {
  return node.quasis.map((quasi) => quasi.value.cooked ?? quasi.value.raw).join(VALUE_PLACEHOLDER)
}

// Visits every node below `node`, handing string and template literals to `found`.
function walkScript(node, found) {
  if (!node || typeof node.type !== 'string') return
  if (isConsoleCall(node) || isDynamicImport(node)) return
  if (isModuleDeclaration(node)) return walkChildren({ ...node, source: null }, found)
  if (node.type === 'StringLiteral') return found(node.value, node.loc.start.line, 'literal')
  if (node.type === 'TemplateLiteral') {
    found(templateText(node), node.loc.start.line, node.expressions.length ? 'template-literal' : 'literal')
    return node.expressions.forEach((expression) => walkScript(expression, found))
  }
  if ((node.type === 'ObjectProperty' || node.type === 'ObjectMethod' || node.type === 'ClassProperty' ||
       node.type === 'ClassMethod') && !node.computed) {
    return walkChildren({ ...node, key: null }, found)
  }
  walkChildren(node, found)
}

function walkChildren(node, found) {
  for (const [key, value] of Object.entries(node)) {
    if (SKIPPED_KEYS.has(key) || !value || typeof value !== 'object') continue
    if (Array.isArray(value)) value.forEach((child) => walkScript(child, found))
    else walkScript(value, found)
  }
}

function ignoredLines(commentLines) {
  const lines = new Set()
  for (const [first, last] of commentLines) {
    for (let line = first; line <= last + 1; line += 1) lines.add(line)
  }
  return lines
}

function collector(file, lineOffset, results) {
  return (text, line, kind) => {
    if (HAN.test(text) && !DIAGNOSTIC_TAG.test(text)) results.push({ file, line: line + lineOffset, text, kind })
  }
}

function parseProgram(code) {
  return babelParse(code, { sourceType: 'module', errorRecovery: true })
}

export function extractFromScript(code, file = '<script>', lineOffset = 0) {
  const results = []
  const ast = parseProgram(code)
  walkScript(ast.program, collector(file, lineOffset, results))
  const marks = (ast.comments ?? [])
    .filter((comment) => comment.value.includes(IGNORE_MARK))
    .map((comment) => [comment.loc.start.line + lineOffset, comment.loc.end.line + lineOffset])
  const ignored = ignoredLines(marks)
  return results.filter((item) => !ignored.has(item.line))
}

// Template expressions come in several shapes: plain expressions, `x in list` of v-for,
// slot parameters and statement lists of event handlers.
function expressionAst(code, directive) {
  const candidates = [code]
  if (directive === 'for') candidates.unshift(code.replace(/^[\s\S]*?\s(?:in|of)\s/, ''))
  if (directive === 'slot') candidates.unshift(`(${code}) => 0`)
  for (const candidate of candidates) {
    try {
      return babelParse(`(${candidate}\n)`, { sourceType: 'module' }).program
    } catch {
      // try the next shape
    }
  }
  try {
    return babelParse(code, { sourceType: 'module' }).program
  } catch {
    return null
  }
}

function walkExpression(code, directive, line, found) {
  const ast = expressionAst(code, directive)
  if (ast) return walkScript(ast, (text, _, kind) => found(text, line, kind))
  for (const match of code.matchAll(/(['"`])((?:\\.|(?!\1).)*)\1/g)) found(match[2], line, 'literal')
}

function walkTemplate(node, found, commentLines) {
  for (const prop of node.props ?? []) {
    const line = prop.loc.start.line
    if (prop.type === PROP_ATTRIBUTE && prop.value) {
      found(prop.value.content, line, node.tagType === TAG_ELEMENT ? 'raw-attribute' : 'attribute')
    } else if (prop.type === PROP_DIRECTIVE) {
      if (prop.exp) walkExpression(prop.exp.content, prop.name, line, found)
      if (prop.arg && prop.arg.isStatic === false) walkExpression(prop.arg.content, 'arg', line, found)
    }
  }
  for (const child of node.children ?? []) {
    const line = child.loc.start.line
    if (child.type === NODE_TEXT) found(child.content.trim(), line, 'raw-text')
    else if (child.type === NODE_COMMENT) commentLines.push([line, child.loc.end.line, child.content])
    else if (child.type === NODE_INTERPOLATION) walkExpression(child.content.content, 'interpolation', line, found)
    else walkTemplate(child, found, commentLines)
  }
}

export function extractFromVue(source, file = '<component>') {
  const { descriptor } = parseSfc(source, { filename: file })
  const results = []
  for (const block of [descriptor.script, descriptor.scriptSetup]) {
    if (block) results.push(...extractFromScript(block.content, file, block.loc.start.line - 1))
  }
  if (descriptor.template?.ast) {
    const fromTemplate = []
    const comments = []
    walkTemplate(descriptor.template.ast, collector(file, 0, fromTemplate), comments)
    const ignored = ignoredLines(comments.filter(([, , text]) => text.includes(IGNORE_MARK)))
    results.push(...fromTemplate.filter((item) => !ignored.has(item.line)))
  }
  return results
}

function listFiles(directory, skip) {
  const files = []
  for (const entry of readdirSync(directory, { withFileTypes: true })) {
    const path = join(directory, entry.name)
    if (skip(path)) continue
    if (entry.isDirectory()) files.push(...listFiles(path, skip))
    else if (/\.(js|vue)$/.test(entry.name)) files.push(path)
  }
  return files
}

// Every Chinese string of the interface sources below `root`, except the paths `skip` rejects.
export function extractInterfaceStrings(root, skip) {
  const results = []
  for (const path of listFiles(root, (path) => skip(relative(root, path)))) {
    const source = readFileSync(path, 'utf8')
    const file = relative(root, path)
    results.push(...(path.endsWith('.vue') ? extractFromVue(source, file) : extractFromScript(source, file)))
  }
  return results
}
