import { useEffect, useRef } from 'react'
import { api } from '../api/client.js'
import { scanPollStep } from '../lib/scan.js'

const PING_MS = 15000
export const SCAN_POLL_MS = 1500
const UPDATE_CHECK_MS = 30 * 60 * 1000

// Tells the program that its window is open; it ends itself when the pings stop.
export function usePing(inApp) {
  useEffect(() => {
    if (!inApp) return
    const ping = () => fetch('/local/ping', { credentials: 'same-origin' }).catch(() => {})
    ping()
    const timer = setInterval(ping, PING_MS)
    return () => clearInterval(timer)
  }, [inApp])
}

// Follows a scan that runs in the program (one it started itself, or the first one
// after sign-in): sets the scanning flag while it runs and reloads the library when it
// ends. A failed request is asked again at the same pace (see scanPollStep). Starts
// again whenever the signed-in user changes; an answer that arrives after that change
// is dropped.
export function useScanPoll(inApp, user, setScanning, reload) {
  const reloadRef = useRef(reload)
  reloadRef.current = reload
  useEffect(() => {
    if (!inApp || !user) return
    let cancelled = false
    let timer
    let wasScanning = false
    const poll = async () => {
      const info = await api.get('/local/info').catch(() => null)
      if (cancelled) return
      const step = scanPollStep(wasScanning, info)
      wasScanning = step.scanning
      if (step.show !== undefined) setScanning(step.show)
      if (step.ended) reloadRef.current()
      if (step.again) timer = setTimeout(poll, SCAN_POLL_MS)
    }
    poll()
    return () => {
      cancelled = true
      clearTimeout(timer)
    }
  }, [inApp, user, setScanning])
}

// Looks for a newer program: in the app the program's own check, on the website the
// version the server offers for download.
export function useUpdateCheck(inApp, user, setUpdate, setAppVersion) {
  useEffect(() => {
    if (!user) return
    let cancelled = false
    const check = async () => {
      try {
        if (inApp) {
          const update = await api.get('/local/update')
          if (!cancelled) setUpdate(update ?? null)
        } else {
          const info = await api.get('/api/info')
          if (!cancelled) setAppVersion(info?.app_version ?? '')
        }
      } catch {
        // tried again in half an hour
      }
    }
    check()
    const timer = setInterval(check, UPDATE_CHECK_MS)
    return () => {
      cancelled = true
      clearInterval(timer)
    }
  }, [inApp, user, setUpdate, setAppVersion])
}
