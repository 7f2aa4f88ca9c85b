import { afterEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../../support/deferred.js'
import { computeWindowSize, createCloseGuard, isInterfaceBusy } from '../../../ui/core/hostWindow.js'

describe('computeWindowSize', () => {
  it.each([
    [1366, 728, 1280, 680],
    [1024, 720, 976, 672],
    [800, 600, 960, 600],
    [1920, 1080, 1280, 800],
    [1320, 700, 1272, 652],
    [1000.9, 700.5, 960, 652],
    [undefined, undefined, 1280, 800],
    [0, 0, 1280, 800],
    [Number.NaN, Number.POSITIVE_INFINITY, 1280, 800],
    [-5, 900, 1280, 800],
    ['1366', 728, 1280, 680],
  ])('work area %s x %s gives %i x %i', (w, h, width, height) => {
    expect(computeWindowSize(w, h)).toEqual({ width, height })
  })
})

describe('isInterfaceBusy', () => {
  afterEach(() => {
    document.body.innerHTML = ''
    delete window.__ombrixPendingMutations
  })

  it('is busy while writes are pending or work is locked or unsent', () => {
    expect(isInterfaceBusy()).toBe(false)
    window.__ombrixPendingMutations = 0
    expect(isInterfaceBusy()).toBe(false)
    window.__ombrixPendingMutations = 1
    expect(isInterfaceBusy()).toBe(true)
    window.__ombrixPendingMutations = 0
    document.body.innerHTML = '<section data-update-lock="false"><textarea data-unsent-draft="false"></textarea></section>'
    expect(isInterfaceBusy()).toBe(false)
    document.body.innerHTML = '<section><div data-unsent-draft="true"></div></section>'
    expect(isInterfaceBusy()).toBe(true)
    document.body.innerHTML = '<section data-update-lock="true"></section>'
    expect(isInterfaceBusy()).toBe(true)
  })
})


describe('close-request guard', () => {
  function guardWith(busy) {
    const answers = []
    const confirmExit = vi.fn(() => {
      const answer = deferred()
      answers.push(answer)
      return answer.promise
    })
    const proceed = vi.fn(async () => {})
    const guard = createCloseGuard({ isBusy: () => busy, confirmExit, proceed })
    return { guard, confirmExit, proceed, answers }
  }

  it('closes at once without asking when idle', async () => {
    const { guard, confirmExit, proceed } = guardWith(false)
    await guard()
    expect(confirmExit).not.toHaveBeenCalled()
    expect(proceed).toHaveBeenCalledTimes(1)
  })

  it('keeps the window when the answer is no and ignores requests while asking', async () => {
    const { guard, confirmExit, proceed, answers } = guardWith(true)
    const first = guard()
    expect(guard.isConfirming()).toBe(true)
    await guard()
    expect(confirmExit).toHaveBeenCalledTimes(1)
    answers[0].resolve(false)
    await first
    expect(proceed).not.toHaveBeenCalled()
    expect(guard.isConfirming()).toBe(false)
  })

  it('closes when the answer is yes, and asks again on the next request', async () => {
    const { guard, confirmExit, proceed, answers } = guardWith(true)
    const first = guard()
    answers[0].resolve('yes')
    await first
    expect(proceed).not.toHaveBeenCalled()
    const second = guard()
    answers[1].resolve(true)
    await second
    expect(confirmExit).toHaveBeenCalledTimes(2)
    expect(proceed).toHaveBeenCalledTimes(1)
  })

  it('closes rather than staying stuck when the question cannot be asked', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { guard, proceed, answers } = guardWith(true)
    const pending = guard()
    answers[0].reject(new Error('无法打开退出确认'))
    await pending
    expect(proceed).toHaveBeenCalledTimes(1)
    expect(warn).toHaveBeenCalledWith('[desktop] Exit confirmation unavailable; honoring close request', '无法打开退出确认')
    expect(guard.isConfirming()).toBe(false)
    warn.mockRestore()
  })
})
