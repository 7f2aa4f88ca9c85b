// Registration, sign-out, two-step sign-in and session restore in a real browser against the local service.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { openBrowser, trackCaptchas, captchaAnswer, mailboxCode, uniqueEmail } from './harness.mjs'

const base = process.env.OMBRIX_E2E_BASE
const email = uniqueEmail('signin')
const password = 'e2e password 1'

describe('sign-in and registration', () => {
  let browser
  let page
  let captchas

  before(async () => {
    browser = await openBrowser()
    page = browser.page
    captchas = trackCaptchas(page)
    await page.goto(`${base}/`)
  })

  after(async () => {
    await browser?.close()
  })

  async function answerCaptcha(imageSelector, inputSelector) {
    const id = await captchas.idShown(imageSelector)
    await page.fill(inputSelector, await captchaAnswer(base, id))
  }

  test('register with an e-mail code', async () => {
    await page.locator('.login-gate').waitFor()
    await page.click('[data-testid=tab-register]')
    await page.fill('input[name=email]', email)
    await page.fill('input[name=username]', 'e2e user')
    await page.fill('input[name=password]', password)
    await page.fill('input[name=confirmation]', password)
    await answerCaptcha('.login-card .captcha-btn img', '#register-captcha')
    await page.click('[data-testid=send-code]')
    await page.locator('[role=status]', { hasText: '验证码已发送，60 秒内有效' }).waitFor()
    assert.match(await page.textContent('[data-testid=send-code]'), /重新发送\(\d+s\)/)
    await page.fill('#register-code', await mailboxCode(base, email))
    await page.check('input[name=agree]')
    await page.click('button[type=submit]')
    await page.locator('.shell-frame').waitFor()
    assert.equal(await page.evaluate(() => localStorage.getItem('ombrix_email')), email)
    assert.equal(await page.textContent('.shell-title'), '首页')
  })

  test('sign out returns to the gate', async () => {
    await page.click('[data-testid=account-menu]')
    await page.click('[data-testid=logout]')
    await page.locator('.login-gate').waitFor()
    assert.equal(await page.evaluate(() => localStorage.getItem('ombrix_token')), null)
    assert.equal(await page.evaluate(() => localStorage.getItem('ombrix_email')), null)
  })

  test('sign in with the image code and the e-mail code; a wrong code shows the service message', async () => {
    await page.fill('input[name=email]', email)
    await page.fill('input[name=password]', password)
    await answerCaptcha('.login-card .captcha-btn img', '#login-captcha')
    await page.click('button[type=submit]')
    await page.locator('.auth-heading', { hasText: '邮箱验证' }).waitFor()
    assert.match(await page.textContent('.auth-intro'), /^验证码已发送至 si\*\*\*@example\.com，5 分钟内有效/)

    const code = await mailboxCode(base, email, { purpose: 'login' })
    const wrong = code.replace(/^./, (digit) => String((Number(digit) + 1) % 10))
    await page.fill('input[name=email-code]', wrong)
    const [refused] = await Promise.all([
      page.waitForResponse((response) => response.url().endsWith('/api/auth/login/verify')),
      page.click('button[type=submit]'),
    ])
    const detail = (await refused.json()).detail
    const serviceMessage = typeof detail === 'string' ? detail : detail.message
    await page.locator('[role=alert]', { hasText: serviceMessage }).waitFor()
    assert.equal((await page.textContent('[role=alert]')).trim(), serviceMessage)
    assert.equal(await page.inputValue('input[name=email-code]'), '')

    await page.fill('input[name=email-code]', code)
    await page.click('button[type=submit]')
    await page.locator('.shell-frame').waitFor()
  })

  test('a reload keeps the session', async () => {
    await page.click('[data-tab=market]')
    await page.waitForFunction(() => location.hash === '#/market')
    await page.reload()
    await page.locator('.shell-frame').waitFor()
    assert.equal(await page.locator('.login-gate').count(), 0)
    assert.equal(await page.textContent('.shell-title'), '市场')
  })

  test('a password reset by e-mail code, then sign-in with the new password', async () => {
    await page.click('[data-testid=account-menu]')
    await page.click('[data-testid=logout]')
    await page.locator('.login-gate').waitFor()
    await page.click('.auth-links .link-btn')
    await page.locator('.auth-heading', { hasText: '忘记密码' }).waitFor()
    await page.fill('input[name=email]', email)
    await answerCaptcha('.login-card .captcha-btn img', '#login-captcha')
    await page.click('button[type=submit]')
    await page.locator('.auth-heading', { hasText: '重置密码' }).waitFor()
    const newPassword = 'e2e new password 2'
    await page.fill('input[name=email-code]', await mailboxCode(base, email, { purpose: 'password_reset' }))
    const passwords = page.locator('input[type=password]')
    await passwords.nth(0).fill(newPassword)
    await passwords.nth(1).fill(newPassword)
    await page.click('button[type=submit]')
    await page.locator('[role=status]', { hasText: '密码已重置，原有登录会话已失效，请使用新密码登录' }).waitFor()

    await page.fill('input[name=password]', newPassword)
    await answerCaptcha('.login-card .captcha-btn img', '#login-captcha')
    await page.click('button[type=submit]')
    await page.locator('.auth-heading', { hasText: '邮箱验证' }).waitFor()
    await page.fill('input[name=email-code]', await mailboxCode(base, email, { purpose: 'login' }))
    await page.click('button[type=submit]')
    await page.locator('.shell-frame').waitFor()
  })
})
