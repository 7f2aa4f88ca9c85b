// Where the dashboard feed hands its smart-money snapshots: the smart-money client's
// `acceptPublicSnapshot` and `acceptHomeInsights`. The client connects itself with
// `connectSmartMoneyIntake` when it loads; until then the newest snapshot per path and the newest
// home record are held and delivered on connection.

let intake = null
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
}

export function deliverHomeInsights(record) {
  if (intake?.acceptHomeInsights) {
    safely(intake.acceptHomeInsights, record)
    return
  }
  heldHomeInsights = record
}

// Held snapshots belong to the signed-in account; sign-out drops them.
export function forgetHeldSmartSnapshots() {
  heldSnapshots.clear()
  heldHomeInsights = null
}

if (globalThis.window) window.addEventListener('ombrix:unauth', forgetHeldSmartSnapshots)
