// The interface's side of the desktop host: detection, host commands, the main window, external
// links, the session vault and the build self-check. Every function also works (or does nothing) in
// a plain browser.
export { isDesktopHost, invokeHostCommand, sessionVault } from './hostCommands.js'
export { computeWindowSize, desktopWindowSetup, setFullscreen, watchFullscreenExit } from './hostWindow.js'
export { openExternal, interceptExternalLinks } from './hostLinks.js'

export async function runNativeSmoke() {
  const { runNativeSmoke: run } = await import('./hostSmoke.js')
  return run()
}
