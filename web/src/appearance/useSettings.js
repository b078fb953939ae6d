import { useCallback, useEffect, useRef } from 'react'
import { api } from '../api/client.js'
import { applySettings } from './settings.js'

const SAVE_AFTER_MS = 600

// Keeps the document in step with the record, and gives the one operation that changes
// it: the page follows at once, and the whole record is saved 600 ms after the last of
// a burst of changes.
export function useSettings(settings, setSettings, toast) {
  const latest = useRef(settings)
  latest.current = settings
  const timer = useRef(null)
  useEffect(() => applySettings(settings), [settings])
  useEffect(() => () => clearTimeout(timer.current), [])
  return useCallback(
    (changes) => {
      const next = { ...latest.current, ...changes }
      latest.current = next
      setSettings(next)
      clearTimeout(timer.current)
      timer.current = setTimeout(() => {
        api.put('/api/settings', latest.current).catch((err) => toast(`Couldn't save settings: ${err.message}`, true))
      }, SAVE_AFTER_MS)
    },
    [setSettings, toast],
  )
}
