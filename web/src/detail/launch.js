import { useCallback, useEffect, useRef } from 'react'
import { api } from '../api/client.js'
import { displayTitle } from '../lib/titles.js'
import { useToast } from '../shell/toasts.jsx'

const RELOAD_AFTER_MS = 2000

// Plays or installs a game through the program; the program opens an installer for a
// game that isn't installed. The library is reloaded a little later, when the played
// report has reached the server. `started` is told of every start.
export function useLaunch(reload, started) {
  const toast = useToast()
  const timers = useRef(new Set())
  useEffect(() => {
    const pending = timers.current
    return () => pending.forEach(clearTimeout)
  }, [])
  return useCallback(
    async (entry) => {
      try {
        const r = await api.post('/local/launch', { gid: entry.gid })
        const title = displayTitle(entry)
        toast(r?.installing ? `Opening the installer for ${title}` : `Starting ${title}...`)
        started?.()
        const timer = setTimeout(() => {
          timers.current.delete(timer)
          reload()
        }, RELOAD_AFTER_MS)
        timers.current.add(timer)
      } catch (err) {
        toast(err.message, true)
      }
    },
    [reload, started, toast],
  )
}
