import { useEffect, useState } from 'react'
import { Check, Copy } from 'lucide-react'
import { api } from '../api/client.js'
import { Section } from '../shell/controls.jsx'
import { Dialog } from '../shell/Dialog.jsx'

// The address of a share link: the base without one trailing "/", then /s/<token>.
export const shareLink = (base, token) => `${base.endsWith('/') ? base.slice(0, -1) : base}/s/${token}`

// Makes, copies, renews and turns off the link that shows the library to anyone.
// Its requests fail quietly: the dialog then stays as it was.
export function ShareDialog({ base, onClose }) {
  const [token, setToken] = useState(undefined) // undefined: not loaded yet; "": sharing is off
  const [copied, setCopied] = useState(false)
  useEffect(() => {
    api.get('/api/share').then((r) => setToken(r?.token ?? ''), () => {})
  }, [])
  const take = (t) => {
    setToken(t)
    setCopied(false)
  }
  const make = () => api.post('/api/share').then((r) => take(r?.token ?? ''), () => {})
  const stop = () => api.del('/api/share').then(() => take(''), () => {})
  const link = token ? shareLink(base, token) : ''
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(link)
      setCopied(true)
    } catch {
      // nothing to say beyond the label
    }
  }
  return (
    <Dialog title="Share library" subtitle="Anyone with the link can see your game list (no hidden games). Turn it off any time." onClose={onClose}>
      {token === '' && (
        <button type="button" className="button primary wide" onClick={make}>
          Make a share link
        </button>
      )}
      {token && (
        <>
          <Section label="Your link">
            <div className="inline-form">
              <input className="input" readOnly aria-label="Share link" value={link} onFocus={(e) => e.target.select()} />
              <button type="button" className="button primary" onClick={copy}>
                {copied ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
                {copied ? 'Copied' : 'Copy'}
              </button>
            </div>
          </Section>
          <div className="button-row">
            <button type="button" className="button" onClick={make}>
              New link (old one stops working)
            </button>
            <button type="button" className="button danger" onClick={stop}>
              Turn off
            </button>
          </div>
        </>
      )}
    </Dialog>
  )
}
