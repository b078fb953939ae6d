import { createContext, useCallback, useEffect, useRef, useState } from 'react'
import { api } from '../api/client.js'

const POLL_MS = 10000
// A launched game may show up this long after its start (a launcher updating it first).
const LAUNCH_WAIT_MS = 10 * 60 * 1000
// A session that ended reaches the account a moment later.
const RELOAD_AFTER_END_MS = 3000

const NONE = new Map()

// The games being played now, by gid: the start of each one's session (Unix seconds).
export const PlayingContext = createContext(NONE)

function sameGames(a, b) {
  if (a.size !== b.size) return false
  for (const [gid, since] of a) if (b.get(gid) !== since) return false
  return true
}

// Asks the program which games are being played: at start, after every launch, and
// then every 10 seconds while anything is being played or a launched game may still
// come up. The library is reloaded when a game stops, for its new play time. Gives the
// games and `launched`, to call after a launch.
export function usePlaying(inApp, reload) {
  const [playing, setPlaying] = useState(NONE)
  const timer = useRef(0)
  const lastLaunch = useRef(-Infinity)
  const reloadRef = useRef(reload)
  reloadRef.current = reload
  const ask = useRef(() => {})

  useEffect(() => {
    if (!inApp) return
    let cancelled = false
    let current = NONE
    ask.current = async () => {
      clearTimeout(timer.current)
      let answer
      try {
        answer = await api.get('/local/playing')
      } catch {
        answer = null
      }
      if (cancelled) return
      if (answer) {
        const next = new Map((answer.playing ?? []).map((p) => [p.gid, p.since]))
        if (!sameGames(current, next)) {
          const ended = [...current.keys()].some((gid) => !next.has(gid))
          current = next
          setPlaying(next)
          if (ended) setTimeout(() => !cancelled && reloadRef.current(), RELOAD_AFTER_END_MS)
        }
      }
      if (current.size > 0 || Date.now() - lastLaunch.current < LAUNCH_WAIT_MS)
        timer.current = setTimeout(() => ask.current(), POLL_MS)
    }
    ask.current()
    return () => {
      cancelled = true
      clearTimeout(timer.current)
    }
  }, [inApp])

  const launched = useCallback(() => {
    lastLaunch.current = Date.now()
    ask.current()
  }, [])
  return [playing, launched]
}
