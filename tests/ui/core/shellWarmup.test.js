import { expect, test, vi } from 'vitest'

vi.mock('../../../ui/core/session.js', () => ({ accountEmail: () => 'ada@example.com', currentToken: () => 'tok' }))
vi.mock('../../../ui/market-data/candleLoader.js', () => ({ prefetchCandles: vi.fn(async () => {}) }))

const { runIdleQueue } = await import('../../../ui/core/warmup.js')
const { callOptional, hasModule } = await import('../../../ui/core/optionalModules.js')

const noWait = async () => {}

test('the idle queue runs its tasks in order and a failing task does not stop it', async () => {
  const ran = []
  const finished = await runIdleQueue(
    [() => ran.push('candles'), () => Promise.reject(new Error('probe failed')), () => ran.push('market')],
    () => true,
    noWait,
  )
  expect(finished).toBe(true)
  expect(ran).toEqual(['candles', 'market'])
})

test('the idle queue stops as soon as the warm-up is no longer valid', async () => {
  const ran = []
  let valid = true
  const finished = await runIdleQueue(
    [
      () => {
        ran.push('first')
        valid = false
      },
      () => ran.push('second'),
    ],
    () => valid,
    noWait,
  )
  expect(finished).toBe(false)
  expect(ran).toEqual(['first'])
})

test('operations of modules that are not part of the build are skipped quietly', async () => {
  expect(hasModule('../account/NotPartOfThisBuild.js')).toBe(false)
  await expect(callOptional('../account/NotPartOfThisBuild.js', 'loadTutorial')).resolves.toBeUndefined()
  await expect(callOptional('../market-data/dashboardFeed.js', 'noSuchOperation')).resolves.toBeUndefined()
})
