import { afterEach, beforeEach, describe, expect, test } from 'vitest'
import {
  startDialogManager,
  stopDialogManager,
  closeAllDialogs,
  lockPageScroll,
  unlockPageScroll,
} from '../../../ui/core/dialogManager.js'

const settle = () => new Promise((resolve) => setTimeout(resolve, 40))

// A modal layer whose close control removes it, as the screens build them.
function openLayer(name, { z = 10, withInput = true } = {}) {
  const layer = document.createElement('div')
  layer.setAttribute('role', 'dialog')
  layer.dataset.name = name
  layer.style.position = 'fixed'
  layer.style.zIndex = String(z)
  layer.innerHTML = `${withInput ? '<input class="first"><button class="last">OK</button>' : ''}
    <button data-dialog-close aria-label="关闭">×</button>`
  layer.querySelector('[data-dialog-close]').addEventListener('click', () => layer.remove())
  document.body.appendChild(layer)
  return layer
}

function press(key, options = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...options })
  ;(document.activeElement ?? document.body).dispatchEvent(event)
  return event
}

const openNames = () => [...document.querySelectorAll('[role="dialog"]')].map((layer) => layer.dataset.name)

describe('dialog manager', () => {
  let opener

  beforeEach(async () => {
    document.body.innerHTML = '<button id="opener">open</button>'
    document.body.style.overflow = 'auto'
    history.replaceState(null, '', '/#/home')
    opener = document.getElementById('opener')
    opener.focus()
    startDialogManager()
    await settle()
  })

  afterEach(() => {
    stopDialogManager()
    document.body.innerHTML = ''
  })

  test('Escape closes only the top layer', async () => {
    openLayer('lower', { z: 10 })
    openLayer('upper', { z: 50 })
    // DOM order does not decide: the higher stacking wins.
    document.body.appendChild(document.querySelector('[data-name="lower"]'))
    await settle()
    press('Escape')
    await settle()
    expect(openNames()).toEqual(['lower'])
    press('Escape')
    await settle()
    expect(openNames()).toEqual([])
  })

  test('focus moves into a new layer and returns to the opener when it closes', async () => {
    const layer = openLayer('one')
    await settle()
    expect(layer.contains(document.activeElement)).toBe(true)
    expect(document.activeElement.classList.contains('first')).toBe(true)
    press('Escape')
    await settle()
    expect(document.activeElement).toBe(opener)
  })

  test('Tab and Shift+Tab wrap inside the top layer', async () => {
    const layer = openLayer('one')
    await settle()
    layer.querySelector('[data-dialog-close]').focus()
    expect(press('Tab').defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(layer.querySelector('.first'))
    press('Tab', { shiftKey: true })
    expect(document.activeElement).toBe(layer.querySelector('[data-dialog-close]'))
  })

  test('a layer without focusable elements keeps the focus on itself', async () => {
    const layer = document.createElement('div')
    layer.className = 'drawer'
    document.body.appendChild(layer)
    await settle()
    expect(document.activeElement).toBe(layer)
    expect(layer.getAttribute('tabindex')).toBe('-1')
    press('Tab')
    expect(document.activeElement).toBe(layer)
  })

  test('Escape during text composition is left alone', async () => {
    openLayer('one')
    await settle()
    press('Escape', { isComposing: true })
    await settle()
    expect(openNames()).toEqual(['one'])
  })

  test('the back action closes the dialog instead of leaving the page', async () => {
    openLayer('one')
    await settle()
    expect(history.state?.__ombrixDialog).toBeTruthy()
    const hashChanges = []
    const onHash = () => hashChanges.push(location.hash)
    window.addEventListener('hashchange', onHash)
    history.back()
    await settle()
    window.removeEventListener('hashchange', onHash)
    expect(openNames()).toEqual([])
    expect(location.hash).toBe('#/home')
    expect(hashChanges).toEqual([])
    expect(document.activeElement).toBe(opener)
  })

  test('a layer that closes by itself takes its history entry with it', async () => {
    const layer = openLayer('one')
    await settle()
    const entryState = history.state
    layer.remove()
    await settle()
    expect(history.state?.__ombrixDialog).toBeUndefined()
    expect(entryState.__ombrixDialog).toBeTruthy()
  })

  test('the page does not scroll while a layer is open', async () => {
    const layer = openLayer('one')
    await settle()
    expect(document.body.style.overflow).toBe('hidden')
    layer.remove()
    await settle()
    expect(document.body.style.overflow).toBe('auto')
  })

  test('closeAllDialogs closes every layer and leaves the dialog entry', async () => {
    openLayer('lower', { z: 10 })
    openLayer('upper', { z: 20 })
    await settle()
    await closeAllDialogs()
    expect(openNames()).toEqual([])
    expect(history.state?.__ombrixDialog).toBeUndefined()
  })

  test.each([
    ['a button labelled 关闭', '<div role="dialog" data-name="x"><button aria-label="关闭 窗口">x</button></div>', (root) => root.querySelector('button')],
    ['the mask around a drawer', '<div class="drawer-mask"><div class="drawer" data-name="x"><a href="#">a</a></div></div>', (root) => root],
  ])('Escape uses %s', async (_, html, target) => {
    const holder = document.createElement('div')
    holder.innerHTML = html
    const root = holder.firstElementChild
    document.body.appendChild(root)
    let clicked = 0
    target(root).addEventListener('click', () => {
      clicked += 1
      root.remove()
    })
    await settle()
    press('Escape')
    await settle()
    expect(clicked).toBe(1)
    expect(document.querySelector('[data-name="x"]')).toBeNull()
  })

  test('an open dialog element is closed', async () => {
    const dialog = document.createElement('dialog')
    dialog.innerHTML = '<button>ok</button>'
    document.body.appendChild(dialog)
    dialog.setAttribute('open', '')
    await settle()
    press('Escape')
    await settle()
    expect(dialog.open).toBe(false)
  })

  test('closeAllDialogs resolves at once without a dialog', async () => {
    await expect(closeAllDialogs()).resolves.toBeUndefined()
  })
})

test('the page-scroll lock is released only with the last token', () => {
  document.body.style.overflow = 'scroll'
  const first = lockPageScroll()
  const second = lockPageScroll()
  expect(document.body.style.overflow).toBe('hidden')
  unlockPageScroll(first)
  unlockPageScroll(first)
  expect(document.body.style.overflow).toBe('hidden')
  unlockPageScroll(second)
  expect(document.body.style.overflow).toBe('scroll')
})
