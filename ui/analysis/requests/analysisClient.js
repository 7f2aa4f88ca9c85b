// The workspace's calls to the service: schools, packet preview, analyze and ask (recovered through
// their request ids), history list and detail.
import { analysisRequest, serviceRequest } from '../../core/serviceClient.js'
import { bearerToken } from '../../core/sessionState.js'

export function fetchSchools() {
  return serviceRequest('/panjie/schools')
}

export function fetchPacket({ symbol, school, timeframe }) {
  const query = `symbol=${encodeURIComponent(symbol)}&school=${encodeURIComponent(school)}&timeframe=${encodeURIComponent(timeframe)}`
  return serviceRequest(`/panjie/packet?${query}`, { auth: Boolean(bearerToken()) })
}

export function requestAnalysis(body, { onProgress } = {}) {
  return analysisRequest('/panjie/analyze', { method: 'POST', auth: true, timeout: 255_000, body, onProgress })
}

export function requestAnswer(body, { onProgress, onDelta } = {}) {
  return analysisRequest('/panjie/ask', { method: 'POST', auth: true, timeout: 150_000, body, onProgress, onDelta })
}

export function fetchHistory() {
  return serviceRequest('/panjie/history?limit=50', { auth: true })
}

export function fetchHistoryDetail(id) {
  return serviceRequest(`/panjie/history/${encodeURIComponent(id)}`, { auth: true })
}
