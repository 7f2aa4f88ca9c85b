// The school context {school, pattern} of a text or drawing, read from the packet's structure candidates.

function candidatesOf(packet) {
  const structures = packet?.reference_original?.result?.theoryResult?.structures
  const list = Array.isArray(structures?.candidates) ? structures.candidates.filter((c) => c && typeof c === 'object') : []
  const primary = structures?.primaryCandidate && typeof structures.primaryCandidate === 'object' ? structures.primaryCandidate : null
  return { list, primary }
}

function candidateFor(packet, sourceDrawingId) {
  const { list, primary } = candidatesOf(packet)
  if (typeof sourceDrawingId === 'string' && sourceDrawingId) {
    const match = list.find(
      (c) =>
        (typeof c.id === 'string' && c.id && sourceDrawingId.includes(c.id)) ||
        (Array.isArray(c.events) && c.events.some((e) => typeof e?.id === 'string' && e.id && sourceDrawingId.includes(e.id))),
    )
    if (match) return match
  }
  const selection = packet?.reference_original?.review_selection
  if (selection !== undefined && selection !== null) {
    const selected = list.find((c) => c.id === selection)
    if (selected) return selected
  }
  return primary
}

// Context of the packet (or of one drawing of it, by its source_drawing_id). `school` overrides the
// item's, the packet's and the reference's school when given.
export function schoolContext(packet, { item = null, school = '' } = {}) {
  const candidate = candidateFor(packet, item?.source_drawing_id)
  return {
    school: school || item?.school || packet?.school || packet?.reference_original?.school || '',
    pattern: typeof candidate?.pattern === 'string' ? candidate.pattern : '',
  }
}
