// The liquidation heat probe of the home warm-up: loads the default map (Binance, BTCUSDT, 24 hours) in
// the background so that the market screen's map opens from the cache.
export { prefetchLiquidationMap as probeLiquidationHeat } from './liquidation/mapClient.js'
