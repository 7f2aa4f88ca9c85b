import { removeItem, storedKeys } from './localStore.js'
import { resetFavourites } from '../market-data/favourites.js'

// The sign-out cleanup of per-account local data. Public caches survive. Modules holding per-account
// state of their own (such as the settings push) register a step here.

const ACCOUNT_KEY_PREFIXES = ['ombrix-last-analysis-v', 'ombrix_favs:', 'ombrix-sm-cache:']
const ACCOUNT_KEYS = ['ombrix-ind-params', 'ombrix-school', 'ombrix_favs', 'ombrix-last-analysis']
const steps = { before: new Set(), after: new Set() }

// stage "before": runs before the keys are removed (cancel pending pushes);
// stage "after": runs once they are gone (reset in-memory lists).
export function registerAccountCleanup(step, stage = 'after') {
  const group = stage === 'before' ? steps.before : steps.after
  group.add(step)
  return () => group.delete(step)
}

function runSteps(group) {
  for (const step of group) {
    try {
      step()
    } catch (error) {
      console.warn('[settings] 异常', error?.message ?? error)
    }
  }
}

export function clearLocalAccountData() {
  runSteps(steps.before)
  const prefixed = storedKeys().filter((key) => ACCOUNT_KEY_PREFIXES.some((prefix) => key.startsWith(prefix)))
  for (const key of [...prefixed, ...ACCOUNT_KEYS]) removeItem(key, '[settings] 异常')
  runSteps(steps.after)
  resetFavourites()
}
