import { describe, expect, it } from 'vitest'
import { extractFromScript, extractFromVue } from './sourceStrings.js'

const texts = (items) => items.map((item) => `${item.kind}:${item.text}`)

describe('finding Chinese strings in scripts', () => {
  const script = [
    "import { t } from '../i18n/index.js' // 注释不算",
    "import data from './数据.js'",
    '/* 块注释 */',
    "const plain = '重试'",
    'const quoted = "成交额"',
    'const fixed = `首页`',
    'const joined = `近${n}分钟`',
    "const nested = `${t('行情')} ${count}`",
    "const LABELS = { '多头': 1, 空头: 2, [computedKey]: '计算键' }",
    "console.warn('[app] 控制台不算', error)",
    "writeItem(key, value, '[api] 诊断标签不算')",
    "const selector = '[data-x], button[aria-label^=\"关闭\"]'",
    "const page = await import('./页面.js')",
    "throw new Error('加载失败')",
    "const pattern = /盘解/g",
    "const school = '缠论' // i18n-ignore: sent to the service only",
    '// i18n-ignore: internal marker',
    "const marker = '内部'",
    "const after = '之后'",
    "const english = 'Retry'",
    'export default { 导出: "导出值" }',
  ].join('\n')

  it('collects visible literals and skips what is not visible text', () => {
    expect(texts(extractFromScript(script))).toEqual([
      'literal:重试',
      'literal:成交额',
      'literal:首页',
      'template-literal:近1分钟',
      'literal:行情',
      'literal:计算键',
      'literal:[data-x], button[aria-label^="关闭"]',
      'literal:加载失败',
      'literal:之后',
      'literal:导出值',
    ])
  })

  it('reports the line of each string with the block offset', () => {
    const [first] = extractFromScript("\n\nconst a = '重试'", 'a.js', 10)
    expect(first).toMatchObject({ file: 'a.js', line: 13, text: '重试' })
  })
})

describe('finding Chinese strings in components', () => {
  const component = `<template>
  <section :aria-label="$t('行情面板')" title="原始标题">
    <!-- 模板注释 -->
    <h2>{{ $t('成交额') }}</h2>
    <p>未翻译的文字</p>
    <p>{{ count }} {{ $t(ready ? '就绪' : '等待') }}</p>
    <CoinPanel label="组件属性" v-for="(item, i) in ['甲', '乙']" :key="i" @close="close('关闭'); n++" />
    <template #item="{ label = '默认' }">{{ $t(label) }}</template>
    <!-- i18n-ignore -->
    <span data-school="缠论">{{ school }}</span>
  </section>
</template>
<script setup>
import { t } from '../i18n/index.js'
const title = t('脚本文字')
</script>
<style>.a::after { content: '样式'; }</style>`

  it('collects template texts, attributes and expressions', () => {
    expect(texts(extractFromVue(component))).toEqual([
      'literal:脚本文字',
      'literal:行情面板',
      'raw-attribute:原始标题',
      'literal:成交额',
      'raw-text:未翻译的文字',
      'literal:就绪',
      'literal:等待',
      'attribute:组件属性',
      'literal:甲',
      'literal:乙',
      'literal:关闭',
      'literal:默认',
    ])
  })

  it('reports template lines', () => {
    const raw = extractFromVue(component).find((item) => item.kind === 'raw-text')
    expect(raw.line).toBe(5)
    const script = extractFromVue(component).find((item) => item.text === '脚本文字')
    expect(script.line).toBe(15)
  })
})
