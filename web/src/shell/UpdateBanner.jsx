import { useState } from 'react'
import { Sparkles } from 'lucide-react'
import { api } from '../api/client.js'
import { useToast } from './toasts.jsx'

const TRIES = 60
const TRY_MS = 1000

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// The program has verified a newer release: one press installs it, and the page reloads
// once the program answers again with the new version (or after a minute regardless).
export function UpdateBanner({ update }) {
  const toast = useToast()
  const [busy, setBusy] = useState(false)
  const install = async () => {
    setBusy(true)
    try {
      await api.post('/local/update')
    } catch (err) {
      toast(err.message, true)
      setBusy(false)
      return
    }
    for (let i = 0; i < TRIES; i++) {
      await wait(TRY_MS)
      try {
        const info = await api.get('/local/info')
        if (info?.version === update.version) break
      } catch {
        // the program is restarting
      }
    }
    window.location.reload()
  }
  return (
    <div className="update-banner" role="region" aria-label="Update">
      <Sparkles size={20} aria-hidden="true" />
      <div className="update-text">
        <strong>Update ready: version {update.version}</strong>
        {update.notes && <p className="muted">{update.notes}</p>}
      </div>
      <button type="button" className="button primary" disabled={busy} onClick={install}>
        {busy ? 'Updating...' : 'Update now'}
      </button>
    </div>
  )
}
