import { useCallback, useEffect, useState } from 'react'
import { Ban, Check, UserPlus, X } from 'lucide-react'
import { api } from '../api/client.js'
import { Section } from '../shell/controls.jsx'
import { Dialog } from '../shell/Dialog.jsx'
import { useToast } from '../shell/toasts.jsx'
import { useAct } from '../shell/useAct.js'
import './social.css'

// Friends, requests both ways and blocks; a friend's games open in the main view.
export function FriendsDialog({ onClose, onSeeGames }) {
  const toast = useToast()
  const [lists, setLists] = useState({ friends: [], blocked: [] })
  const [name, setName] = useState('')
  const load = useCallback(async () => {
    try {
      const got = await api.get('/api/friends')
      setLists({ friends: got?.friends ?? [], blocked: got?.blocked ?? [] })
    } catch {
      // a failed load shows empty lists
    }
  }, [])
  useEffect(() => {
    load()
  }, [load])

  const act = useAct(load)
  const add = async (e) => {
    e.preventDefault()
    if (!name.trim()) return
    try {
      const r = await api.post('/api/friends', { username: name })
      toast(r?.accepted ? `You and ${name} are now friends` : `Friend request sent to ${name}`)
      setName('')
      await load()
    } catch (err) {
      toast(err.message, true)
    }
  }
  const block = (f) => {
    if (!window.confirm(`Block ${f.username}? They can't send you friend requests any more.`)) return
    act(() => api.post(`/api/friends/${f.id}/block`))
  }
  const blockButton = (f) => (
    <button type="button" className="icon-button" title="Block" aria-label={`Block ${f.username}`} onClick={() => block(f)}>
      <Ban size={16} aria-hidden="true" />
    </button>
  )
  const incoming = lists.friends.filter((f) => f.state === 'incoming')
  const friends = lists.friends.filter((f) => f.state === 'friend')
  const outgoing = lists.friends.filter((f) => f.state === 'outgoing')

  return (
    <Dialog
      title="Friends"
      subtitle="Friends can see your game list (not hidden games, not your background). Nothing else."
      onClose={onClose}
    >
      <Section label="Add a friend" hint="Type their exact Tarnek Launcher username.">
        <form className="inline-form" onSubmit={add}>
          <input
            className="input"
            maxLength={20}
            placeholder="Username"
            aria-label="Friend's username"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <button type="submit" className="button primary" disabled={!name.trim()}>
            <UserPlus size={16} aria-hidden="true" />
            Add
          </button>
        </form>
      </Section>
      {incoming.length > 0 && (
        <Section label="Wants to be your friend">
          {incoming.map((f) => (
            <div key={f.id} className="person">
              <b>{f.username}</b>
              <div className="person-actions">
                <button type="button" className="button primary small" onClick={() => act(() => api.post(`/api/friends/${f.id}/accept`))}>
                  <Check size={14} aria-hidden="true" />
                  Accept
                </button>
                <button type="button" className="button small" onClick={() => act(() => api.del(`/api/friends/${f.id}`))}>
                  <X size={14} aria-hidden="true" />
                  No
                </button>
                {blockButton(f)}
              </div>
            </div>
          ))}
        </Section>
      )}
      <Section label={`Friends (${friends.length})`}>
        {friends.length === 0 && <p className="muted">No friends yet.</p>}
        {friends.map((f) => (
          <div key={f.id} className="person">
            <span>
              <b>{f.username}</b> <small className="muted">· {f.games} games</small>
            </span>
            <div className="person-actions">
              <button type="button" className="button primary small" onClick={() => onSeeGames(f)}>
                See games
              </button>
              <button
                type="button"
                className="button small"
                onClick={() => window.confirm(`Remove ${f.username} as a friend?`) && act(() => api.del(`/api/friends/${f.id}`))}
              >
                Remove
              </button>
              {blockButton(f)}
            </div>
          </div>
        ))}
      </Section>
      {outgoing.length > 0 && (
        <Section label="Waiting for them">
          {outgoing.map((f) => (
            <div key={f.id} className="person">
              <span>{f.username}</span>
              <button type="button" className="button small" onClick={() => act(() => api.del(`/api/friends/${f.id}`))}>
                Cancel
              </button>
            </div>
          ))}
        </Section>
      )}
      {lists.blocked.length > 0 && (
        <Section label="Blocked">
          {lists.blocked.map((b) => (
            <div key={b.id} className="person">
              <span>{b.username}</span>
              <button type="button" className="button small" onClick={() => act(() => api.del(`/api/blocks/${b.id}`))}>
                Unblock
              </button>
            </div>
          ))}
        </Section>
      )}
    </Dialog>
  )
}
