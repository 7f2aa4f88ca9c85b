// The dashboard feed: one poll of /v1/public-dashboard for the channels of the visible tab,
// sending the versions already held so that unchanged channels cost nothing. Channels are kept in
// IndexedDB across restarts and fanned out to the screens' caches. Late answers (after a stop, a
// tab change or an account change) are dropped by three generations.

import { serviceRequest } from '../core/serviceClient.js'
import { accountKey, currentToken } from '../core/session.js'
import { isAbortError } from '../core/requestErrors.js'
import { channelsForTab, composeChannel, isKnownChannel, isValidChannelEntry } from './dashboardChannels.js'
import { fanOutChannels } from './dashboardFanout.js'
import {
  readLegacyChannels,
  readStoredChannels,
  removeLegacyChannels,
  writeStoredChannels,
} from './dashboardStore.js'
import { isPageVisible } from './pageVisibility.js'
import { emptyTable, ownValue } from '../core/lookupTable.js'

const POLL_TIMEOUT_MS = 8000
const BASE_DELAY_MS = 5000
const MAX_DELAY_MS = 120000
const MAX_DOUBLINGS = 5
const DELAY_JITTER = 0.1

const state = {
  running: false,
  accountKey: null,
  runGeneration: 0,
  restartGeneration: 0,
  tab: 'home',
  failures: 0,
  delayed: false,
  timer: null,
  poll: null, // { promise, controller }
  starting: null,
}
const channels = new Map() // name -> { version, data }

export function pollDelay(failures, random = Math.random) {
  const base = Math.min(MAX_DELAY_MS, BASE_DELAY_MS * 2 ** Math.min(MAX_DOUBLINGS, failures))
  return Math.round(base * (1 + random() * DELAY_JITTER))
}

function cancelTimer() {
  if (state.timer !== null) clearTimeout(state.timer)
  state.timer = null
}

function schedulePoll(delay) {
  cancelTimer()
  if (!state.running || !isPageVisible()) return
  state.timer = setTimeout(() => {
    state.timer = null
    pollDashboard()
  }, delay)
}

function abortPoll() {
  state.poll?.controller.abort()
  state.poll = null
}

function dashboardPath(names) {
  const versions = emptyTable()
  for (const name of names) if (channels.has(name)) versions[name] = channels.get(name).version
  return (
    `/v1/public-dashboard?channels=${encodeURIComponent(names.join(','))}` +
    `&versions=${encodeURIComponent(JSON.stringify(versions))}`
  )
}

function takeAnswer(answer, requested) {
  const taken = emptyTable()
  const offered = answer?.channels && typeof answer.channels === 'object' ? answer.channels : null
  for (const name of requested) {
    const entry = ownValue(offered, name)
    if (!isValidChannelEntry(entry)) continue
    taken[name] = { version: entry.version, data: entry.data }
    channels.set(name, taken[name])
  }
  state.delayed = Array.isArray(answer?.delayed_channels) && answer.delayed_channels.length > 0
  state.failures = 0
  const names = Object.keys(taken)
  if (names.length) {
    fanOutChannels(channels, names, state.delayed)
    writeStoredChannels(taken)
  }
}

async function runPoll(poll, requested, generations) {
  const { signal } = poll.controller
  try {
    const answer = await serviceRequest(dashboardPath(requested), { auth: true, timeout: POLL_TIMEOUT_MS, signal })
    const stale =
      signal.aborted ||
      generations.restart !== state.restartGeneration ||
      generations.run !== state.runGeneration ||
      generations.account !== accountKey()
    if (!stale) takeAnswer(answer, requested)
  } catch (error) {
    if (!isAbortError(error) && !signal.aborted && generations.run === state.runGeneration) {
      state.delayed = true
      state.failures += 1
    }
  } finally {
    if (state.poll === poll) {
      state.poll = null
      schedulePoll(pollDelay(state.failures))
    }
  }
}

export function pollDashboard() {
  if (!state.running || !isPageVisible() || !currentToken()) return Promise.resolve()
  if (state.poll) return state.poll.promise
  cancelTimer()
  const requested = channelsForTab(state.tab)
  if (!requested.length) return Promise.resolve()
  const generations = { restart: state.restartGeneration, run: state.runGeneration, account: accountKey() }
  const poll = { controller: new AbortController(), promise: null }
  state.poll = poll
  poll.promise = runPoll(poll, requested, generations)
  return poll.promise
}

function takeHydrated(entries) {
  const taken = emptyTable()
  for (const [name, entry] of Object.entries(entries)) {
    if (!isKnownChannel(name) || !isValidChannelEntry(entry)) continue
    taken[name] = { version: entry.version, data: entry.data }
    channels.set(name, taken[name])
  }
  return taken
}

async function hydrate(runGeneration) {
  const legacy = readLegacyChannels()
  const stored = await readStoredChannels()
  if (runGeneration !== state.runGeneration || !state.running) return
  const entries = emptyTable(legacy)
  for (const record of stored) entries[record.name] = record.value
  const taken = takeHydrated(entries)
  if (Object.keys(taken).length) fanOutChannels(channels, [...channels.keys()], state.delayed)
  if (!legacy) return
  // Only what came from the older envelope is written: stored records keep their own save time.
  const storedNames = new Set(stored.map((record) => record.name))
  const migrated = Object.fromEntries(Object.entries(taken).filter(([name]) => !storedNames.has(name)))
  if (await writeStoredChannels(migrated)) removeLegacyChannels()
}

function onVisibilityChange() {
  if (isPageVisible()) {
    schedulePoll(0)
  } else {
    cancelTimer()
    abortPoll()
  }
}

function onPageShown() {
  if (isPageVisible()) schedulePoll(0)
}

function listen(add) {
  const method = add ? 'addEventListener' : 'removeEventListener'
  globalThis.document?.[method]('visibilitychange', onVisibilityChange)
  globalThis.window?.[method]('pageshow', onPageShown)
  globalThis.window?.[method]('online', onPageShown)
}

export function startDashboard() {
  const key = accountKey()
  if (state.running && state.accountKey === key) return state.starting ?? state.poll?.promise ?? Promise.resolve()
  stopDashboard()
  state.running = true
  state.accountKey = key
  const runGeneration = state.runGeneration
  listen(true)
  const start = (async () => {
    await hydrate(runGeneration)
    if (runGeneration === state.runGeneration && state.running) await pollDashboard()
  })()
  state.starting = start
  const clear = () => {
    if (state.starting === start) state.starting = null
  }
  start.then(clear, clear)
  return start
}

export function stopDashboard() {
  state.runGeneration += 1
  state.running = false
  state.accountKey = null
  abortPoll()
  state.starting = null
  state.failures = 0
  state.delayed = false
  cancelTimer()
  channels.clear()
  listen(false)
}

export function setDashboardTab(tab) {
  if (tab === state.tab) return
  state.tab = tab
  state.restartGeneration += 1
  abortPoll()
  if (state.running) schedulePoll(0)
}

export function dashboardChannel(name) {
  return composeChannel(channels, name)
}

export function dashboardStatus() {
  return { running: state.running, tab: state.tab, failures: state.failures, delayed: state.delayed }
}

if (globalThis.window) window.addEventListener('ombrix:unauth', stopDashboard)
