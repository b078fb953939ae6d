import { useState } from 'react'
import { api } from '../api/client.js'
import { Section } from '../shell/controls.jsx'
import { Dialog } from '../shell/Dialog.jsx'
import { useToast } from '../shell/toasts.jsx'

// A program that no launcher knows, added by hand: the program keeps it and starts it.
export function AddGameDialog({ onClose, reload }) {
  const toast = useToast()
  const [path, setPath] = useState('')
  const [name, setName] = useState('')
  const [args, setArgs] = useState('')
  const [busy, setBusy] = useState(false)

  const browse = async () => {
    try {
      const picked = await api.post('/local/custom/pick')
      if (!picked?.path) return
      setPath(picked.path)
      setName((current) => current || picked.title || '')
    } catch (err) {
      toast(err.message, true)
    }
  }
  const add = async (e) => {
    e.preventDefault()
    setBusy(true)
    try {
      await api.post('/local/custom', { title: name, path, args })
      toast(`${name} added`)
      await reload()
      onClose()
    } catch (err) {
      toast(err.message, true)
    } finally {
      setBusy(false)
    }
  }
  return (
    <Dialog
      title="Add a game"
      subtitle="For games that aren't in Steam, Epic, Modrinth, Prism, CurseForge or Roblox. Pick the game's .exe or a shortcut."
      onClose={onClose}
    >
      <form onSubmit={add}>
        <Section label="Game file">
          <div className="pick-row">
            <input className="input" readOnly placeholder="No file picked" aria-label="Game file" value={path} />
            <button type="button" className="button" onClick={browse}>
              Browse...
            </button>
          </div>
        </Section>
        <Section label="Name">
          <input className="input" maxLength={120} aria-label="Name" value={name} onChange={(e) => setName(e.target.value)} />
        </Section>
        <Section label="Start options (optional)" hint="Only if the game needs them, like -windowed.">
          <input className="input" maxLength={500} aria-label="Start options" value={args} onChange={(e) => setArgs(e.target.value)} />
        </Section>
        <button type="submit" className="button primary wide" disabled={!path || !name.trim() || busy}>
          {busy ? 'Adding...' : 'Add game'}
        </button>
      </form>
    </Dialog>
  )
}
