// The administration console against a local service started with an administrator: enrolment with an
// authenticator (codes computed here), the recovery-code file, lock and unlock, recovery with a
// single-use recovery code, the panels and the wallet identity label editor whose edit reaches the
// smart-money screen; a normal account never sees the console and is refused on every /admin/ path.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import { mailboxCode, openBrowser, openSignedIn, registerThroughService, startService, uniqueEmail } from './harness.mjs'
import { authenticator, hotp, totpAtStep } from './admin-totp.mjs'

const ADMIN_PASSWORD = 'console passphrase 42'
const SECOND_ADMIN_PASSWORD = 'another passphrase 77'
const ADMIN_PATHS = [
  ['GET', '/admin/security/status'],
  ['POST', '/admin/security/lock'],
  ['POST', '/admin/security/begin'],
  ['POST', '/admin/security/enroll'],
  ['POST', '/admin/security/finish'],
  ['POST', '/admin/security/unlock'],
  ['GET', '/admin/overview?include_test=false'],
  ['GET', '/admin/users?q=&status=all&promotion=all&include_test=false&cursor=0'],
  ['GET', '/admin/users/1'],
  ['GET', '/admin/operations'],
  ['GET', '/admin/data-health'],
  ['GET', '/admin/wallet-identities?q='],
  ['POST', '/admin/wallet-identities'],
  ['PUT', '/admin/wallet-identities/idn-1'],
  ['GET', '/admin/wallet-identities/idn-1/audit'],
]

async function adminCall(base, token, method, path) {
  const response = await fetch(`${base}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'X-OMBRIX-Admin-Client': 'native', 'Content-Type': 'application/json' },
    body: method === 'GET' ? undefined : '{}',
  })
  return { status: response.status, body: await response.json().catch(() => null) }
}

test('the test authenticator matches the RFC 6238 SHA-1 vectors', () => {
  const key = Buffer.from('12345678901234567890')
  for (const [seconds, code] of [[59, '94287082'], [1111111109, '07081804'], [1234567890, '89005924'], [2000000000, '69279037']]) {
    assert.equal(hotp(key, Math.floor(seconds / 30), 8), code)
  }
  assert.equal(totpAtStep('GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ', 1), '287082')
})

describe('administration console', () => {
  let service
  let browser
  let page
  let admin
  let normal
  let nextCode
  let recoveryCodes = []
  let adminPassword = ADMIN_PASSWORD

  before(async () => {
    const email = uniqueEmail('admin')
    service = await startService({ extraArgs: ['--dev-admin', email] })
    admin = await registerThroughService(service.base, email, 'admin sign-in pass 1')
    normal = await registerThroughService(service.base, uniqueEmail('normal'))
    browser = await openBrowser()
    page = browser.page
  })

  after(async () => {
    await browser?.close()
    await service?.stop()
    if (service) fs.rmSync(service.dataDir, { recursive: true, force: true })
  })

  const consoleRoot = () => page.locator('[data-admin-console]')

  async function openConsole() {
    await page.click('[data-testid=account-menu]')
    await page.getByRole('menuitem', { name: '后台管理' }).click()
    await consoleRoot().waitFor()
  }

  async function emailCode(previous) {
    return mailboxCode(service.base, admin.email, { purpose: 'admin_security', previous })
  }

  // Walks the e-mail, authenticator and recovery-code steps; answers the recovery codes shown.
  async function completeEnrolment(password, previousEmailCode) {
    const code = await emailCode(previousEmailCode)
    await page.getByLabel('邮箱验证码').fill(code)
    await page.getByLabel('新管理密码').fill(password)
    await page.getByLabel('确认管理密码').fill(password)
    await page.getByRole('button', { name: '验证邮箱并绑定认证器' }).click()
    await page.getByText('用认证器扫描下方二维码，也可手动输入绑定密钥。').waitFor()
    assert.ok(await page.getByRole('img', { name: '认证器绑定二维码' }).isVisible())
    await page.getByText('手动绑定密钥').click()
    const secret = (await page.getByTestId('admin-binding-key').textContent()).trim()
    assert.match(secret, /^[A-Z2-7]{16,}$/)
    nextCode = authenticator(secret)
    await page.getByLabel('认证器动态码').fill(await nextCode())
    await page.getByRole('button', { name: '完成安全设置' }).click()
    await page.getByRole('heading', { name: '保存恢复码' }).waitFor()
    assert.equal(await page.getByTestId('admin-binding-key').count(), 0, 'the binding key is shown only once')
    const codes = (await page.getByRole('list', { name: '恢复码' }).locator('li').allTextContents()).map((c) => c.trim())
    assert.equal(codes.length, 10)
    return { codes, emailCode: code }
  }

  async function enterConsole() {
    const enter = page.getByRole('button', { name: '进入后台' })
    assert.equal(await enter.isDisabled(), true, '进入后台 waits for the saved checkbox')
    await page.getByLabel('我已妥善保存恢复码').check()
    await enter.click()
    await page.getByRole('heading', { name: '后台管理' }).waitFor()
  }

  async function lockConsole() {
    await consoleRoot().getByRole('button', { name: '锁定', exact: true }).click()
    await page.getByRole('heading', { name: '后台安全验证' }).waitFor()
  }

  test('a normal account sees no console entry and is refused on every /admin/ path', async () => {
    for (const [method, path] of ADMIN_PATHS) {
      const answer = await adminCall(service.base, normal.token, method, path)
      assert.equal(answer.status, 403, `${method} ${path}`)
      assert.equal(answer.body?.detail?.code, 'FORBIDDEN', `${method} ${path}`)
    }
    await openSignedIn(page, service.base, normal)
    await page.locator('.shell-frame').waitFor()
    await page.click('[data-testid=account-menu]')
    await page.getByRole('menuitem', { name: '设置' }).waitFor()
    assert.equal(await page.getByRole('menuitem', { name: '后台管理' }).count(), 0)
    await page.keyboard.press('Escape')
    assert.equal(await consoleRoot().count(), 0)
  })

  test('an administrator enrols an authenticator and saves the recovery codes', async () => {
    await openSignedIn(page, service.base, admin)
    await page.locator('.shell-frame').waitFor()
    await openConsole()
    await page.getByRole('heading', { name: '设置后台安全' }).waitFor()
    await page.getByLabel('账号登录密码').fill(admin.password)
    await page.getByRole('button', { name: '验证身份并发送邮件' }).click()
    await page.getByText('验证码已发送至你的账号邮箱，5分钟内有效。').waitFor()

    // Two different admin passwords are refused before anything is sent.
    await page.getByLabel('邮箱验证码').fill('000000')
    await page.getByLabel('新管理密码').fill(ADMIN_PASSWORD)
    await page.getByLabel('确认管理密码').fill(`${ADMIN_PASSWORD}x`)
    await page.getByRole('button', { name: '验证邮箱并绑定认证器' }).click()
    await page.getByText('两次管理密码不一致').waitFor()

    const { codes } = await completeEnrolment(ADMIN_PASSWORD)
    recoveryCodes = codes

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: '保存恢复码文件' }).click(),
    ])
    assert.equal(download.suggestedFilename(), 'Ombrix-View-recovery-codes.txt')
    const text = fs.readFileSync(await download.path(), 'utf8')
    assert.equal(text, ['Ombrix View 后台一次性恢复码', '请离线妥善保存，每枚仅可使用一次。', '', ...codes].join('\n') + '\n')

    await enterConsole()
    await consoleRoot().getByText('总注册').waitFor()
  })

  test('locks, and unlocks with the admin password and an authenticator code', async () => {
    await lockConsole()
    await page.getByLabel('管理密码').fill(adminPassword)
    await page.getByLabel('认证器动态码').fill('000000')
    await page.getByRole('button', { name: '验证并进入' }).click()
    await page.getByText('管理密码或动态码不正确').waitFor()
    await page.getByLabel('认证器动态码').fill(await nextCode())
    await page.getByRole('button', { name: '验证并进入' }).click()
    await page.getByRole('heading', { name: '后台管理' }).waitFor()

    // The admin session lives in the page's memory only: after a reload the console opens at its gate.
    await page.reload()
    await page.locator('.shell-frame').waitFor()
    await openConsole()
    await page.getByRole('heading', { name: '后台安全验证' }).waitFor()
  })

  test('unlocks with a recovery code, which is then spent', async () => {
    const recoveryCode = recoveryCodes[3]
    const previousEmailCode = await emailCode()
    await page.getByRole('button', { name: '修改安全设置 / 恢复访问' }).click()
    await page.getByRole('heading', { name: '重新设置后台安全' }).waitFor()
    await page.getByLabel('账号登录密码').fill(admin.password)
    await page.getByLabel('使用恢复码').check()
    await page.getByLabel('一次性恢复码').fill(recoveryCode)
    await page.getByRole('button', { name: '验证身份并发送邮件' }).click()
    adminPassword = SECOND_ADMIN_PASSWORD
    const { codes } = await completeEnrolment(adminPassword, previousEmailCode)
    assert.equal(codes.includes(recoveryCode), false)
    await enterConsole()

    // The same recovery code a second time: refused.
    await lockConsole()
    await page.getByRole('button', { name: '修改安全设置 / 恢复访问' }).click()
    await page.getByLabel('账号登录密码').fill(admin.password)
    await page.getByLabel('使用恢复码').check()
    await page.getByLabel('一次性恢复码').fill(recoveryCode)
    await page.getByRole('button', { name: '验证身份并发送邮件' }).click()
    await page.getByText('恢复码无效或已使用').waitFor()
    await page.getByRole('button', { name: '返回管理验证' }).click()
    await page.getByLabel('管理密码').fill(adminPassword)
    await page.getByLabel('认证器动态码').fill(await nextCode())
    await page.getByRole('button', { name: '验证并进入' }).click()
    await page.getByRole('heading', { name: '后台管理' }).waitFor()
  })

  test('the panels show service data', async () => {
    const root = consoleRoot()
    await root.getByText('代理成本换算').waitFor()
    const includeTest = root.getByRole('checkbox', { name: /包含测试账号/ })
    await includeTest.waitFor()
    assert.match((await root.locator('label', { hasText: '包含测试账号' }).textContent()).trim(), /^包含测试账号（\d+个）$/)
    await root.getByRole('tab', { name: '用户' }).click()
    await root.getByText(/^共 \d+ 人$/).waitFor()
    await root.getByLabel('测试账号').check()
    await root.getByRole('button', { name: /e2e user/ }).first().waitFor()
    await root.getByPlaceholder('昵称 / UID / 完整邮箱').fill(admin.email)
    await root.getByRole('button', { name: '搜索', exact: true }).click()
    await root.getByText('共 1 人').waitFor()
    await root.locator('.ad-user').first().click()
    await root.getByText(`· ${admin.email}`, { exact: false }).waitFor()
    await root.getByText('今日用量').waitFor()
    await root.getByRole('button', { name: '‹ 返回用户列表' }).click()
    await root.getByRole('tab', { name: '数据健康' }).click()
    await root.getByRole('heading', { name: '数据来源健康' }).waitFor()
    await root.getByText('USDT 永续报价').waitFor()
    await root.getByText(/^记录时间 \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} · 每 15 秒更新$/).waitFor()
  })

  test('a label edit writes an audit entry shown in the panel and reaches the smart-money screen', async () => {
    // A labelled wallet that the smart-money screen shows among its identity actions right now.
    const discover = await fetch(`${service.base}/api/v1/smart-money/discover?window_min=60`, {
      headers: { Authorization: `Bearer ${admin.token}` },
    }).then((r) => r.json())
    const named = (discover.named_actions ?? []).find((action) => action.identity?.name)
    assert.ok(named, 'the simulation has an identity action in the last hour')
    const newName = `E2E Desk ${Date.now().toString(36).slice(-5)}`

    const root = consoleRoot()
    await root.getByRole('tab', { name: '运营' }).click()
    await root.getByRole('heading', { name: '钱包身份标签' }).waitFor()
    await root.getByPlaceholder('姓名 / 别名 / 完整地址').fill(named.address)
    await root.locator('.ad-identities').getByRole('button', { name: '搜索', exact: true }).click()
    const row = root.locator('.ad-label-row', { hasText: named.identity.name })
    await row.waitFor()
    assert.equal(await root.locator('.ad-label-row').count(), 1)
    await row.getByRole('button', { name: '修改 / 复核' }).click()
    const dialog = page.getByRole('dialog', { name: '修改身份标签' })
    await dialog.getByLabel('身份名称').fill(newName)
    await dialog.getByLabel('身份依据').selectOption('confirmed')
    await dialog.getByRole('button', { name: '保存并更新标签' }).click()
    await root.getByText('标签已保存，匹配地址已更新').waitFor()
    await dialog.waitFor({ state: 'detached' })

    const edited = root.locator('.ad-label-row', { hasText: newName })
    await edited.getByRole('button', { name: '变更记录' }).click()
    const audit = page.getByRole('dialog', { name: '标签变更记录' })
    await audit.getByText(new RegExp(`^\\d{2}/\\d{2} \\d{2}:\\d{2} · ${newName} · 身份已确认$`)).waitFor()
    await page.keyboard.press('Escape')
    await audit.waitFor({ state: 'detached' })

    await page.click('[data-tab=smart]')
    const smart = page.locator('[data-screen=smart]')
    await smart.getByText(newName).first().waitFor({ timeout: 20_000 })
  })

  test('a stale edit is refused and the dialog keeps what was typed', async () => {
    await page.click('[data-testid=account-menu]')
    await page.getByRole('menuitem', { name: '后台管理' }).click()
    const root = consoleRoot()
    await root.getByRole('tab', { name: '运营' }).click()
    const row = root.locator('.ad-label-row').first()
    await row.waitFor()
    const name = (await row.locator('strong').textContent()).trim()
    await row.getByRole('button', { name: '修改 / 复核' }).click()
    const dialog = page.getByRole('dialog', { name: '修改身份标签' })
    await dialog.getByLabel('核查说明').fill('checked by the e2e journey')

    // Another operator changes the label meanwhile, in an admin session of their own.
    const headers = { Authorization: `Bearer ${admin.token}`, 'X-OMBRIX-Admin-Client': 'native', 'Content-Type': 'application/json' }
    const session = await fetch(`${service.base}/api/admin/security/unlock`, {
      method: 'POST',
      headers,
      body: JSON.stringify({ admin_password: adminPassword, totp: await nextCode() }),
    }).then((r) => r.json())
    const other = { ...headers, 'X-OMBRIX-Admin-Session': session.admin_token }
    const { items } = await fetch(`${service.base}/api/admin/wallet-identities?q=${encodeURIComponent(name)}`, { headers: other }).then((r) => r.json())
    const label = items.find((item) => item.name === name)
    const changed = await fetch(`${service.base}/api/admin/wallet-identities/${label.id}`, {
      method: 'PUT',
      headers: other,
      body: JSON.stringify({ ...label, notes: 'changed elsewhere', expected_revision: label.revision }),
    })
    assert.equal(changed.status, 200)

    await dialog.getByRole('button', { name: '保存并更新标签' }).click()
    await dialog.getByText('标签已被他人修改，请刷新后重试').waitFor()
    assert.equal(await dialog.getByLabel('核查说明').inputValue(), 'checked by the e2e journey')
    await dialog.getByRole('button', { name: '关闭身份管理' }).click()
    await dialog.waitFor({ state: 'detached' })

    // Reopened from the refreshed list, the edit goes through.
    await row.getByRole('button', { name: '修改 / 复核' }).click()
    await dialog.getByLabel('核查说明').fill('checked by the e2e journey')
    await dialog.getByRole('button', { name: '保存并更新标签' }).click()
    await root.getByText('标签已保存，匹配地址已更新').waitFor()
  })

  test('locking offline locks the screen at once; the next visit delivers the lock before reading the status', async () => {
    await page.getByRole('dialog').waitFor({ state: 'detached' })
    await page.route('**/api/admin/security/lock', (route) => route.abort('internetdisconnected'))
    await consoleRoot().getByRole('button', { name: '锁定', exact: true }).click()
    await page.getByRole('heading', { name: '后台安全验证' }).waitFor()
    await consoleRoot().getByText('暂时无法完成锁定，请联网后重试。').waitFor()
    await page.unroute('**/api/admin/security/lock')

    const adminCalls = []
    page.on('request', (request) => {
      const path = new URL(request.url()).pathname
      if (path.startsWith('/api/admin/security/')) adminCalls.push(`${request.method()} ${path}`)
    })
    await page.reload()
    await page.locator('.shell-frame').waitFor()
    await openConsole()
    await page.getByRole('heading', { name: '后台安全验证' }).waitFor()
    assert.deepEqual(adminCalls.slice(0, 2), ['POST /api/admin/security/lock', 'GET /api/admin/security/status'])
    assert.equal(await page.evaluate(() => Object.keys(localStorage).some((key) => key.startsWith('ombrix-admin-lock-pending:'))), false)
  })
})
