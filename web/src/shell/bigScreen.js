import { useCallback, useEffect, useState } from 'react'

// The big-screen layout, for a television across the room: on while the page's root
// carries data-big-screen. Switching it on asks for full screen where the browser
// allows (it may want a press of the user's for that); switching it off leaves it.
export function useBigScreen(startBig) {
  const [on, setOn] = useState(Boolean(startBig))
  useEffect(() => {
    const root = document.documentElement
    if (on) root.dataset.bigScreen = 'on'
    else delete root.dataset.bigScreen
    return () => delete root.dataset.bigScreen
  }, [on])
  const set = useCallback((next) => {
    setOn(next)
    if (next && !document.fullscreenElement) document.documentElement.requestFullscreen?.().catch(() => {})
    if (!next && document.fullscreenElement) document.exitFullscreen?.().catch(() => {})
  }, [])
  return [on, set]
}
