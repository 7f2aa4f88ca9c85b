// The account page against the local service: the profile and a new user name, a password change that
// signs the account's other browser out, settings that follow the account to a second browser, the
// desktop update check, and account deletion after which the service refuses the sign-in.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { openBrowser, openSignedIn, openSignedInBrowser, registerThroughService, startService, uniqueEmail, mailboxCode, captchaAnswer } from './harness.mjs'
import { serviceApi } from '../support/localService.mjs'

const base = process.env.OMBRIX_E2E_BASE

// A second session of the account, as another device would get it.
async function signInThroughService(serviceBase, email, password) {
  const captcha = await serviceApi(serviceBase, '/auth/captcha')
  const challenge = await serviceApi(serviceBase, '/auth/login', {
    method: 'POST',
    body: {
      flow: 'email-otp-v1',
      email,
      password,
      captcha_id: captcha.captcha_id,
      captcha: await captchaAnswer(serviceBase, captcha.captcha_id),
    },
  })
  const code = await mailboxCode(serviceBase, email, { purpose: 'login' })
  const answer = await serviceApi(serviceBase, '/auth/login/verify', {
    method: 'POST',
    body: { challenge_id: challenge.challenge_id, code, new_password: '', confirm_password: '' },
  })
  return { email, password, token: answer.token }
}

// The status and message of a call that is expected to fail.
async function refusal(serviceBase, pathname, { method = 'GET', body, token } = {}) {
  const headers = { 'Content-Type': 'application/json' }
  if (token) headers.Authorization = `Bearer ${token}`
  const response = await fetch(`${serviceBase}/api${pathname}`, { method, headers, body: body && JSON.stringify(body) })
  const answer = await response.json().catch(() => ({}))
  const detail = answer.detail
  return { status: response.status, message: typeof detail === 'string' ? detail : detail?.message ?? answer.message }
}

async function openAccount(page) {
  await page.getByTestId('account-menu').click()
  await page.getByRole('menuitem', { name: '设置', exact: true }).click()
  await page.getByTestId('account-page').waitFor()
}

async function openAccountTab(page, name) {
  await openAccount(page)
  await page.getByRole('tablist', { name: '设置分类' }).getByRole('tab', { name }).click()
}

async function verifyCurrentPassword(page, password) {
  await page.getByLabel('当前密码').fill(password)
  await page.getByRole('button', { name: '验证密码' }).click()
}

describe('account page', () => {
  let browser
  let page
  let account

  before(async () => {
    ;({ browser, page, account } = await openSignedInBrowser(base, 'acct'))
    await page.locator('.shell-frame').waitFor()
  })

  after(async () => {
    await browser?.close()
  })

  test('the profile shows the account; a short name is refused; a new name is saved on the service', async () => {
    await openAccountTab(page, '账号设置')
    assert.equal((await page.getByTestId('account-email').innerText()).trim(), account.email)
    const me = await serviceApi(base, '/auth/me', { token: account.token })
    await page.getByText(me.public_uid).waitFor()

    const name = page.getByLabel('用户名')
    await name.fill('  ab  ')
    await page.getByText('修改尚未保存，暂存草稿仅供你继续编辑。').waitFor()
    await page.getByRole('button', { name: '保存资料' }).click()
    await page.getByRole('status').filter({ hasText: '用户名需 3–30 个字符' }).waitFor()

    await name.fill('Chart Reader')
    await page.getByRole('button', { name: '更换头像' }).click()
    await page.getByRole('button', { name: '选择头像 🦊' }).click()
    const [saved] = await Promise.all([
      page.waitForResponse((response) => response.url().endsWith('/api/auth/profile')),
      page.getByRole('button', { name: '保存资料' }).click(),
    ])
    assert.deepEqual(saved.request().postDataJSON(), { avatar_id: 'fox', username: 'Chart Reader' })
    await page.getByRole('status').filter({ hasText: '资料已保存' }).waitFor()
    assert.equal(await page.getByRole('button', { name: '保存资料' }).isDisabled(), true)
    await page.getByTestId('account-menu').filter({ hasText: 'Chart Reader' }).waitFor()

    const after = await serviceApi(base, '/auth/me', { token: account.token })
    assert.equal(after.display_name, 'Chart Reader')
    assert.equal(after.avatar_id, 'fox')
  })

  test('an unsaved name survives leaving the page and comes back as a draft', async () => {
    await page.getByLabel('用户名').fill('Draft Name')
    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '首页' }).click()
    await openAccountTab(page, '系统设置')
    await page.getByRole('tab', { name: '账号设置' }).click()
    assert.equal(await page.getByLabel('用户名').inputValue(), 'Draft Name')
    await page.getByText('修改尚未保存，暂存草稿仅供你继续编辑。').waitFor()
    await page.getByLabel('用户名').fill('Chart Reader')
    assert.equal(await page.getByText('修改尚未保存，暂存草稿仅供你继续编辑。').count(), 0)
  })

  test('system settings switch the theme and the language from their groups', async () => {
    await page.getByRole('tab', { name: '系统设置' }).click()
    await page.getByRole('group', { name: '界面色系' }).getByRole('button', { name: '深色' }).click()
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark')
    await page.getByRole('group', { name: '界面语言' }).getByRole('button', { name: 'English' }).click()
    await page.getByRole('tab', { name: 'System settings' }).waitFor()
    await page.getByRole('group', { name: 'Language', exact: true }).getByRole('button', { name: '简体中文' }).click()
    await page.getByRole('group', { name: '界面色系' }).getByRole('button', { name: '浅色' }).click()
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light')
  })

  test('the update check says the version is current when the service announces the same one', async () => {
    await page.getByRole('button', { name: '检查桌面版本 →' }).click()
    await page.getByRole('status').filter({ hasText: '当前是最新桌面版本' }).waitFor()
    assert.equal(await page.getByRole('link', { name: '下载最新桌面版 ↗' }).count(), 0)
  })
})

describe('account security', () => {
  let first
  let second
  let account

  before(async () => {
    account = await registerThroughService(base, uniqueEmail('secure'))
    first = await openBrowser()
    second = await openBrowser()
    await openSignedIn(first.page, base, account)
    const other = await signInThroughService(base, account.email, account.password)
    await openSignedIn(second.page, base, other)
    await first.page.locator('.shell-frame').waitFor()
    await second.page.locator('.shell-frame').waitFor()
  })

  after(async () => {
    await first?.close()
    await second?.close()
  })

  test('settings changed in one browser reach the other at its next start', async () => {
    const page = first.page
    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '解盘', exact: true }).click()
    await page.getByRole('button', { name: '选择视角' }).click()
    const [pushed] = await Promise.all([
      // The workspace may also push the school it opened with; the push that matters carries the choice.
      page.waitForRequest(
        (request) =>
          request.url().endsWith('/api/v1/user/settings') &&
          request.method() === 'PUT' &&
          request.postDataJSON()?.settings?.['ombrix-school'] === '缠论',
      ),
      page.getByRole('listbox', { name: '选择分析视角' }).getByRole('option', { name: '缠论' }).click(),
    ])
    assert.equal(pushed.postDataJSON().settings['ombrix-school'], '缠论')
    await pushed.response()
    const stored = await serviceApi(base, '/v1/user/settings', { token: account.token })
    assert.equal(stored.settings['ombrix-school'], '缠论')

    await second.page.reload()
    await second.page.locator('.shell-frame').waitFor()
    await second.page.waitForFunction(() => localStorage.getItem('ombrix-school') === '缠论')
    await second.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '解盘', exact: true }).click()
    await second.page.getByRole('button', { name: '选择视角' }).filter({ hasText: '缠论' }).waitFor()
  })

  test('a password change needs the e-mail code and signs the other browser out', async () => {
    const page = first.page
    const newPassword = 'a fresh password 2'
    await openAccountTab(page, '账号设置')
    await page.getByRole('button', { name: /修改密码/ }).click()
    await verifyCurrentPassword(page, 'not my password')
    await page.getByRole('alert').filter({ hasText: /\S/ }).waitFor()
    await verifyCurrentPassword(page, account.password)

    await page.getByLabel('新密码', { exact: true }).fill(newPassword)
    await page.getByLabel('确认新密码').fill('something else 3')
    await page.getByRole('button', { name: '获取邮箱验证码' }).click()
    await page.getByRole('alert').filter({ hasText: '两次新密码不一致' }).waitFor()
    await page.getByLabel('确认新密码').fill(newPassword)
    await page.getByRole('button', { name: '获取邮箱验证码' }).click()

    await page.getByText(`验证码已发送至 ${account.email}`).waitFor()
    assert.match(await page.getByRole('button', { name: /秒后重发/ }).innerText(), /^\d+ 秒后重发$/)
    const confirm = page.getByRole('button', { name: '确认修改密码' })
    assert.equal(await confirm.isDisabled(), true)
    await page.getByLabel('邮箱验证码').fill(await mailboxCode(base, account.email, { purpose: 'account_password' }))
    await confirm.click()

    await page.locator('.login-gate').waitFor()
    await page.getByText('密码已修改，请重新登录').waitFor()

    await second.page.reload()
    await second.page.locator('.login-gate').waitFor()

    const refused = await refusal(base, '/auth/me', { token: account.token })
    assert.equal(refused.status, 401)
    const again = await signInThroughService(base, account.email, newPassword)
    assert.ok(again.token)
    account = { ...account, password: newPassword, token: again.token }
  })

  test('deleting the account ends the session, removes it on the service, and sign-in fails', async () => {
    const page = first.page
    await openSignedIn(page, base, account)
    await page.locator('.shell-frame').waitFor()
    await openAccountTab(page, '账号设置')
    await page.getByRole('button', { name: /注销账号/ }).click()
    await page.getByText('注销后该账号将无法再登录，账号下的记录也无法继续使用。').waitFor()
    await verifyCurrentPassword(page, account.password)
    await page.getByRole('button', { name: '获取验证码' }).click()
    await page.getByLabel('邮箱验证码').fill(await mailboxCode(base, account.email, { purpose: 'account_delete' }))
    const confirm = page.getByRole('button', { name: '确认注销账号' })
    assert.equal(await confirm.isDisabled(), true)
    await page.getByLabel('我已了解注销后果').check()
    await confirm.click()

    await page.locator('.login-gate').waitFor()
    await page.getByText('账号已注销').waitFor()
    assert.equal(await page.evaluate(() => localStorage.getItem('ombrix_token')), null)

    assert.equal((await refusal(base, '/auth/me', { token: account.token })).status, 401)
    const captcha = await serviceApi(base, '/auth/captcha')
    const login = await refusal(base, '/auth/login', {
      method: 'POST',
      body: {
        flow: 'email-otp-v1',
        email: account.email,
        password: account.password,
        captcha_id: captcha.captcha_id,
        captcha: await captchaAnswer(base, captcha.captcha_id),
      },
    })
    assert.ok(login.status >= 400 && login.message)

    // The same refusal in the sign-in form.
    await page.locator('input[name=email]').fill(account.email)
    await page.locator('input[name=password]').fill(account.password)
    const [shown] = await Promise.all([
      page.waitForResponse((response) => response.url().endsWith('/api/auth/captcha')),
      page.getByRole('button', { name: '刷新图形验证码' }).click(),
    ])
    const { captcha_id: shownId } = await shown.json()
    await page.locator('#login-captcha').fill(await captchaAnswer(base, shownId))
    await page.getByRole('button', { name: '验证并获取登录验证码' }).click()
    await page.getByRole('alert').filter({ hasText: login.message }).waitFor()
  })
})

describe('desktop update check and the administrator entry', () => {
  const adminEmail = uniqueEmail('admin')
  let service
  let browser

  before(async () => {
    service = await startService({ extraArgs: ['--dev-release', '9.9.9', '--dev-admin', adminEmail] })
    browser = await openBrowser()
    const account = await registerThroughService(service.base, uniqueEmail('update'))
    await openSignedIn(browser.page, service.base, account)
    await browser.page.locator('.shell-frame').waitFor()
  })

  after(async () => {
    await browser?.close()
    await service?.stop()
  })

  test('the chrome announces a newer version with its download link until the user puts it off', async () => {
    const page = browser.page
    const banner = page.getByRole('status', { name: '更新提醒' })
    await banner.waitFor()
    assert.match(await banner.innerText(), /Ombrix View 9\.9\.9/)
    const installer = new URL(await banner.getByRole('link', { name: '下载更新' }).getAttribute('href'))
    assert.equal(installer.origin, service.base, 'only an installer on the service itself is offered')
    assert.match(installer.pathname, /^\/downloads\/desktop\/.*9\.9\.9/)
    await banner.getByRole('button', { name: '稍后提醒' }).click()
    await banner.waitFor({ state: 'detached' })
    await page.reload()
    await page.locator('.shell-frame').waitFor()
    await page.waitForTimeout(1500)
    assert.equal(await banner.count(), 0, 'a version put off stays quiet after a restart')
  })

  test('a newer announced version shows the notice and its download link opens outside the app', async () => {
    const page = browser.page
    await openAccountTab(page, '系统设置')
    await page.getByRole('button', { name: '检查桌面版本 →' }).click()
    await page.getByRole('status').filter({ hasText: '有新版本 9.9.9，可前往官网下载；当前任务不会自动中断。' }).waitFor()
    const link = page.getByRole('link', { name: '下载最新桌面版 ↗' })
    assert.equal(await link.getAttribute('href'), `${service.base}/desktop/`)
    const [opened] = await Promise.all([browser.context.waitForEvent('page'), link.click()])
    assert.equal(opened.url(), `${service.base}/desktop/`)
    assert.equal(await opened.evaluate(() => window.opener), null)
    assert.equal(page.url().startsWith(service.base), true)
    await opened.close()
  })

  test('only an administrator finds the console in the account menu, and it opens inside the account page', async () => {
    const page = browser.page
    await page.getByTestId('account-menu').click()
    await page.getByRole('menuitem', { name: '设置', exact: true }).waitFor()
    assert.equal(await page.getByRole('menuitem', { name: '后台管理' }).count(), 0)
    await page.keyboard.press('Escape')

    const administrator = await registerThroughService(service.base, adminEmail)
    await openSignedIn(page, service.base, administrator)
    await page.locator('.shell-frame').waitFor()
    await page.getByTestId('account-menu').click()
    await page.getByRole('menuitem', { name: '后台管理' }).click()
    await page.getByTestId('account-page').waitFor()
    await page.locator('.admin-host, .account-page .empty-state').first().waitFor()
    assert.equal(await page.getByRole('navigation', { name: '账户内容' }).count(), 0)
  })
})
