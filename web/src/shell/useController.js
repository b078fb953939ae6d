import { useEffect, useRef } from 'react'

// Reads the controllers on every frame while the page is visible and a pad is connected:
// from the window's gamepadconnected on, or from the start when one is already listed.
// The reader (controller.js) is loaded then, the first time. `app` gives what the page
// decides: {bigScreen, setBigScreen, openSettings}; `onFirstUse` runs at the first input
// of the page.
export function useController(app, onFirstUse) {
  const latest = useRef({ app, onFirstUse })
  latest.current = { app, onFirstUse }
  useEffect(() => {
    if (!navigator.getGamepads) return
    const pads = () => [...(navigator.getGamepads() ?? [])].filter((p) => p && p.connected !== false)
    const timers = new Map()
    let reader = null
    let loading = null
    let frame = 0
    let used = false
    let gone = false
    const look = () => {
      frame = 0
      const list = pads()
      if (!list.length || document.visibilityState !== 'visible') return timers.clear()
      for (const name of reader.inputsToAct(reader.heldInputs(list), timers, performance.now())) {
        if (!used) {
          used = true
          latest.current.onFirstUse()
        }
        reader.runInput(name, latest.current.app)
      }
      frame = requestAnimationFrame(look)
    }
    const start = () => {
      if (gone || frame || document.visibilityState !== 'visible' || !pads().length) return
      if (reader) {
        frame = requestAnimationFrame(look)
        return
      }
      // A reader that could not be fetched is asked for again at the next connection.
      loading ??= import('./controller.js').then(
        (m) => {
          reader = m
          start()
        },
        () => (loading = null),
      )
    }
    window.addEventListener('gamepadconnected', start)
    document.addEventListener('visibilitychange', start)
    start()
    return () => {
      gone = true
      cancelAnimationFrame(frame)
      window.removeEventListener('gamepadconnected', start)
      document.removeEventListener('visibilitychange', start)
    }
  }, [])
}
