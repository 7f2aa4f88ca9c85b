// Browser end-to-end tests: starts the local service (plain HTTP, fresh data directory, development
// mailbox) serving the built interface, runs every *.spec.mjs with node:test against it, stops it.
// Builds nothing: expects ui/dist and build/ombrix-devservice.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { ROOT, SERVICE_BIN, UI_DIST, CHROMIUM, startService } from './harness.mjs'

function requireFile(file, hint) {
  if (!fs.existsSync(file)) {
    console.error(`[e2e] missing ${path.relative(ROOT, file)} — ${hint}`)
    process.exit(1)
  }
}

requireFile(path.join(UI_DIST, 'index.html'), 'run `npx vite build` first')
requireFile(SERVICE_BIN, 'build the target ombrix-devservice first')
requireFile(CHROMIUM, 'install the Debian chromium package')

const here = path.join(ROOT, 'tests', 'e2e')
const only = process.argv.slice(2)
const specs = fs
  .readdirSync(here)
  .filter((name) => name.endsWith('.spec.mjs'))
  .filter((name) => only.length === 0 || only.some((wanted) => name.includes(wanted)))
  .sort()
  .map((name) => path.join(here, name))

const service = await startService()
console.log(`[e2e] local service at ${service.base}`)

let exitCode = 1
try {
  exitCode = await new Promise((resolve) => {
    const child = spawn(process.execPath, ['--test', '--test-concurrency=1', ...specs], {
      cwd: ROOT,
      stdio: 'inherit',
      env: { ...process.env, OMBRIX_E2E_BASE: service.base },
    })
    const forward = (signal) => child.kill(signal)
    process.once('SIGINT', forward)
    process.once('SIGTERM', forward)
    child.once('exit', (code, signal) => resolve(code ?? (signal ? 1 : 0)))
  })
} finally {
  await service.stop()
  fs.rmSync(service.dataDir, { recursive: true, force: true })
}
if (exitCode !== 0) console.error('[e2e] failed')
process.exit(exitCode)
