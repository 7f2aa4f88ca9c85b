// Public pages and public APIs where a wallet's data can be checked, per platform. The hosts are
// settings of this table; an address only ever becomes a URI-encoded path segment or query value,
// never part of the host, and every link is HTTPS.
import { addressFamily, isValidWalletPair } from '../core/walletAddress.js'

export const SOURCE_HOSTS = Object.freeze({
  paradex: 'api.prod.paradex.trade',
  pacifica: 'api.pacifica.fi',
  gtrade: 'backend-arbitrum.gains.trade',
  gtrade_base: 'backend-base.gains.trade',
  gtrade_polygon: 'backend-polygon.gains.trade',
  veranta: 'api.veranta.xyz',
  gmx_avalanche: 'snowtrace.io',
  hyperliquid: 'app.hyperliquid.xyz',
  lighter: 'app.lighter.xyz',
  arbitrum: 'arbiscan.io',
  dydx: 'www.mintscan.io',
})

function link(host, path, query) {
  const url = new URL(`https://${host}`)
  url.pathname = path
  for (const [key, value] of Object.entries(query ?? {})) url.searchParams.set(key, value)
  return url.href
}

// The public source of a wallet, or null where there is none.
export function walletSourceLink(platform, address) {
  if (typeof address !== 'string' || !isValidWalletPair(platform, address)) return null
  const encoded = encodeURIComponent(address)
  const family = addressFamily(address)
  if (platform === 'paradex') return link(SOURCE_HOSTS.paradex, '/v1/vaults/positions', { address })
  if (platform === 'pacifica') return link(SOURCE_HOSTS.pacifica, '/api/v1/positions', { account: address })
  if (platform === 'dydx') return link(SOURCE_HOSTS.dydx, `/dydx/address/${encoded}`)
  if (family !== 'hyperliquid') return null
  if (platform === 'gtrade' || platform === 'gtrade_base' || platform === 'gtrade_polygon') {
    return link(SOURCE_HOSTS[platform], `/open-trades/${encoded}`)
  }
  if (platform === 'veranta') return link(SOURCE_HOSTS.veranta, '/core/user-data', { trader: address })
  if (platform === 'gmx_avalanche') return link(SOURCE_HOSTS.gmx_avalanche, `/address/${encoded}`)
  if (platform === 'hyperliquid') return link(SOURCE_HOSTS.hyperliquid, `/explorer/address/${encoded}`)
  if (platform === 'lighter') return link(SOURCE_HOSTS.lighter, '/explorer', { address })
  return link(SOURCE_HOSTS.arbitrum, `/address/${encoded}`)
}
