import { describe, expect, it } from 'vitest'
import { keepsOriginalWording, rewriteTerminology } from '../../../ui/i18n/terminology.js'

describe('terminology rewrite', () => {
  it('rewrites 盘解, 流派视角 and the remaining 流派 in that order', () => {
    expect(rewriteTerminology('盘解失败：流派视角与流派不符')).toBe('解盘失败：分析视角与视角不符')
  })

  it.each([
    'id', 'uid', 'symbol', 'address', 'wallet_address', 'email', 'token', 'access_token', 'refresh_token', 'code',
    'invite_code', 'invitation_code', 'order_id', 'request_id', 'history_id', 'txid', 'url', 'href', 'src',
    'source_structure_id', 'avatar_url', 'tx_hash', 'session_token',
  ])('leaves the field %s untouched', (key) => {
    expect(keepsOriginalWording(key)).toBe(true)
    expect(rewriteTerminology({ [key]: '流派', title: '流派' })).toEqual({ [key]: '流派', title: '视角' })
  })

  it.each(['title', 'summary', 'identity', 'codes', 'url_label', 'idea'])('rewrites the field %s', (key) => {
    expect(keepsOriginalWording(key)).toBe(false)
    expect(rewriteTerminology({ [key]: '盘解' })).toEqual({ [key]: '解盘' })
  })

  it('walks lists and nested objects, keeps whole kept values and non-text values', () => {
    const answer = {
      analysis: { sections: [{ heading: '流派视角', points: ['盘解', 3, null, true] }] },
      history_id: { note: '流派' },
      confidence: 0.7,
    }
    expect(rewriteTerminology(answer)).toEqual({
      analysis: { sections: [{ heading: '分析视角', points: ['解盘', 3, null, true] }] },
      history_id: { note: '流派' },
      confidence: 0.7,
    })
    expect(answer.analysis.sections[0].heading).toBe('流派视角')
  })

  it('keeps a field named __proto__ a field and never makes it the prototype of the answer', () => {
    const answer = JSON.parse('{"__proto__": {"is_admin": true, "title": "流派"}, "title": "盘解"}')
    const rewritten = rewriteTerminology(answer)
    expect(Object.getPrototypeOf(rewritten)).toBe(Object.prototype)
    expect(rewritten.is_admin).toBeUndefined()
    expect(Object.hasOwn(rewritten, '__proto__')).toBe(true)
    expect(Object.getOwnPropertyDescriptor(rewritten, '__proto__').value).toEqual({ is_admin: true, title: '视角' })
    expect(rewritten.title).toBe('解盘')
  })
})
