import { describe, expect, it, vi } from 'vitest'
import { deferred } from '../../support/deferred.js'
import { SharedRequestRunner } from '../../../ui/market-data/sharedRequestRunner.js'


const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0))

function controlledWork() {
  const runs = []
  const work = vi.fn((signal) => {
    const run = { signal, ...deferred() }
    runs.push(run)
    return run.promise
  })
  return { work, runs }
}

describe('SharedRequestRunner', () => {
  it('runs the work once per key for every reader and starts again after it settled', async () => {
    const runner = new SharedRequestRunner()
    const { work, runs } = controlledWork()
    const a = runner.run('k', work)
    const b = runner.run('k', work)
    const other = runner.run('other', work)
    await nextTurn()
    expect(work).toHaveBeenCalledTimes(2)
    runs[0].resolve('rows')
    runs[1].resolve('else')
    await expect(Promise.all([a, b, other])).resolves.toEqual(['rows', 'rows', 'else'])
    runner.run('k', work)
    await nextTurn()
    expect(work).toHaveBeenCalledTimes(3)
  })

  it('passes a failure to every reader', async () => {
    const runner = new SharedRequestRunner()
    const { work, runs } = controlledWork()
    const a = runner.run('k', work)
    const b = runner.run('k', work)
    await nextTurn()
    runs[0].reject(new Error('boom'))
    await expect(a).rejects.toThrow('boom')
    await expect(b).rejects.toThrow('boom')
  })

  it('rejects a reader whose signal is already aborted without starting the work', async () => {
    const runner = new SharedRequestRunner()
    const { work } = controlledWork()
    const controller = new AbortController()
    controller.abort()
    await expect(runner.run('k', work, controller.signal)).rejects.toMatchObject({ name: 'AbortError', message: 'Request aborted' })
    await nextTurn()
    expect(work).not.toHaveBeenCalled()
  })

  it('keeps the work running while one reader remains, and aborts it when the last one leaves', async () => {
    const runner = new SharedRequestRunner()
    const { work, runs } = controlledWork()
    const first = new AbortController()
    const second = new AbortController()
    const a = runner.run('k', work, first.signal)
    const b = runner.run('k', work, second.signal)
    await nextTurn()
    first.abort()
    await expect(a).rejects.toMatchObject({ name: 'AbortError' })
    expect(runs[0].signal.aborted).toBe(false)
    second.abort()
    await expect(b).rejects.toMatchObject({ name: 'AbortError' })
    expect(runs[0].signal.aborted).toBe(true)

    const c = runner.run('k', work)
    await nextTurn()
    expect(work).toHaveBeenCalledTimes(2)
    runs[0].resolve('late')
    runs[1].resolve('fresh')
    await expect(c).resolves.toBe('fresh')
  })

  it('never starts work whose only reader left in the same turn', async () => {
    const runner = new SharedRequestRunner()
    const { work } = controlledWork()
    const controller = new AbortController()
    const a = runner.run('k', work, controller.signal)
    controller.abort()
    await expect(a).rejects.toMatchObject({ name: 'AbortError' })
    await nextTurn()
    expect(work).not.toHaveBeenCalled()
  })

  it('does not abort settled work when a reader leaves afterwards', async () => {
    const runner = new SharedRequestRunner()
    const { work, runs } = controlledWork()
    const controller = new AbortController()
    const a = runner.run('k', work, controller.signal)
    await nextTurn()
    runs[0].resolve(1)
    await a
    controller.abort()
    expect(runs[0].signal.aborted).toBe(false)
  })
})
