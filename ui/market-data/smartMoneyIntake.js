// Where the dashboard feed hands its smart-money snapshots: the smart-money client's
// `acceptPublicSnapshot` and `acceptHomeInsights`. The client module is loaded on the first
// delivery when it is part of the build (or connected explicitly); until it is there, the newest
// snapshot per path and the newest home record are held and delivered on connection.

const clientModules = import.meta.glob('../smart-money/smartMoneyClient.js')

let intake = null
let loading = null
const heldSnapshots = new Map() // path -> record
let heldHomeInsights = null

export function connectSmartMoneyIntake(next) {
  intake = next ?? null
  if (!intake) return
  const snapshots = [...heldSnapshots]
  const home = heldHomeInsights
  heldSnapshots.clear()
  heldHomeInsights = null
  for (const [path, record] of snapshots) deliverSnapshot(path, record)
  if (home) deliverHomeInsights(home)
}

function loadClient() {
  const load = Object.values(clientModules)[0]
  if (intake || loading || !load) return
  loading = load()
    .then((module) => {
      if (!intake && typeof module.acceptPublicSnapshot === 'function') connectSmartMoneyIntake(module)
    })
    .catch((error) => console.warn('[api] smart-money client unavailable', error?.message ?? error))
    .finally(() => {
      loading = null
    })
}

function safely(operation, ...args) {
  try {
    operation(...args)
  } catch (error) {
    console.warn('[api] smart-money snapshot rejected', error?.message ?? error)
  }
}

export function deliverSnapshot(path, record) {
  if (intake?.acceptPublicSnapshot) {
    safely(intake.acceptPublicSnapshot, path, record)
    return
  }
  heldSnapshots.set(path, record)
  loadClient()
}

export function deliverHomeInsights(record) {
  if (intake?.acceptHomeInsights) {
    safely(intake.acceptHomeInsights, record)
    return
  }
  heldHomeInsights = record
  loadClient()
}

// Held snapshots belong to the signed-in account; sign-out drops them.
export function forgetHeldSmartSnapshots() {
  heldSnapshots.clear()
  heldHomeInsights = null
}

if (globalThis.window) window.addEventListener('ombrix:unauth', forgetHeldSmartSnapshots)
