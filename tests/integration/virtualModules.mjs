// Module hooks for running interface modules under plain Node: the build-time module that lists the
// bundled coin icons resolves to an empty list (these tests read logos from the service).
const LOCAL_ICONS = 'virtual:ombrix-local-icons'

export async function resolve(specifier, context, nextResolve) {
  if (specifier === LOCAL_ICONS) return { url: 'data:text/javascript,export default []', shortCircuit: true }
  return nextResolve(specifier, context)
}
