import { useCallback, useEffect, useRef, useState } from 'react'
import { Check, Copy, RefreshCw, Trash, Upload } from 'lucide-react'
import { api } from '../api/client.js'
import { formatAge, formatSize } from '../lib/format.js'
import { PICK_RELEASE_FILES, RELEASE_SYSTEMS, releaseFiles, systemLabel } from '../lib/releases.js'
import { savesManifestLine } from '../lib/saves.js'
import { Section } from '../shell/controls.jsx'
import { useToast } from '../shell/toasts.jsx'
import { useAct } from '../shell/useAct.js'

const USES = [1, 2, 5, 10]
const MAX_ACTIVITY = 60

// Sends a signed release as the three files of a multipart form, straight to the server
// (the request client sends JSON or one raw file only).
async function uploadRelease(files) {
  const form = new FormData()
  form.append('manifest', files[0], files[0].name)
  form.append('sig', files[1], files[1].name)
  form.append('exe', files[2], files[2].name)
  let res
  try {
    res = await fetch('/api/admin/update', { method: 'POST', body: form, headers: { 'X-TK': '1' }, credentials: 'same-origin' })
  } catch {
    throw new Error("can't reach the server")
  }
  const answer = await res.json()
  if (!res.ok) throw new Error(answer?.error ?? `error ${res.status}`)
  return answer
}

// Invites, accounts, releases and what happened lately: the community's administration.
export function AdminTab({ user }) {
  const toast = useToast()
  const [users, setUsers] = useState([])
  const [invites, setInvites] = useState([])
  const [activity, setActivity] = useState([])
  const [note, setNote] = useState('')
  const [uses, setUses] = useState(1)
  const [copied, setCopied] = useState(null)
  const [live, setLive] = useState({})
  const [busy, setBusy] = useState(false)
  const [manifest, setManifest] = useState(null)
  const [refreshing, setRefreshing] = useState(false)
  const releasePicker = useRef(null)

  const load = useCallback(() => {
    api.get('/api/admin/users').then((u) => setUsers(u ?? []), () => {})
    api.get('/api/admin/invites').then((i) => setInvites(i ?? []), () => {})
    api.get('/api/admin/activity').then((a) => setActivity(a ?? []), () => {})
  }, [])
  useEffect(() => {
    load()
    for (const { key } of RELEASE_SYSTEMS)
      api.get(`/api/update?system=${key}`).then(
        (u) => setLive((l) => ({ ...l, [key]: u?.version ?? '' })),
        () => {},
      )
    api.get('/api/admin/saves-manifest').then(setManifest, () => {})
  }, [load])

  // The lists reload after an account change whether it worked or not.
  const act = useAct(load, { always: true })
  const makeCode = async (e) => {
    e.preventDefault()
    try {
      await api.post('/api/admin/invites', { note, uses, days: 14 })
      setNote('')
    } catch (err) {
      toast(err.message, true)
      return
    }
    load()
  }
  const copyCode = async (invite) => {
    try {
      await navigator.clipboard.writeText(invite.code)
      setCopied(invite.id)
    } catch {
      // the clipboard refused: nothing to show
    }
  }
  const newPassword = async (u) => {
    if (!window.confirm(`Make a new password for ${u.username}? They get logged out everywhere.`)) return
    try {
      const r = await api.post(`/api/admin/users/${u.id}/reset`)
      window.prompt(`New password for ${u.username} (give it to them, they can change it in Settings):`, r?.password ?? '')
    } catch {
      // no prompt without a password
    }
  }
  const publish = async (chosen) => {
    const files = releaseFiles(chosen)
    if (!files) return toast(PICK_RELEASE_FILES, true)
    setBusy(true)
    try {
      const r = await uploadRelease(files)
      const system = systemLabel(r.system)
      toast(`Version ${r.version} for ${system} is live. Everyone on ${system} gets the update.`)
      setLive((l) => ({ ...l, [r.system]: r.version }))
    } catch (err) {
      toast(err.message, true)
    } finally {
      setBusy(false)
    }
  }

  // Fetches the save-location manifest now; the answer comes once it is imported.
  const refreshManifest = async () => {
    setRefreshing(true)
    try {
      const r = await api.post('/api/admin/saves-manifest')
      setManifest((m) => ({ ...m, ...r }))
      toast(savesManifestLine(r))
    } catch (err) {
      toast(err.message, true)
    } finally {
      setRefreshing(false)
    }
  }

  return (
    <>
      <Section label="Invite codes" hint="Only people with a code can make an account. Codes last 14 days.">
        <form className="inline-form" onSubmit={makeCode}>
          <input className="input" maxLength={60} placeholder="Who is it for?" aria-label="Who is it for?" value={note} onChange={(e) => setNote(e.target.value)} />
          <select className="input select narrow" aria-label="Uses" value={uses} onChange={(e) => setUses(Number(e.target.value))}>
            {USES.map((n) => (
              <option key={n} value={n}>
                {n} use{n > 1 ? 's' : ''}
              </option>
            ))}
          </select>
          <button type="submit" className="button primary">
            Make code
          </button>
        </form>
        {invites.map((i) => (
          <div key={i.id} className="person">
            <span>
              <code className="code">{i.code}</code> <small className="muted">{i.note || '—'} · {i.uses_left} left</small>
            </span>
            <div className="person-actions">
              <button type="button" className="icon-button" title="Copy" aria-label={`Copy ${i.code}`} onClick={() => copyCode(i)}>
                {copied === i.id ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
              </button>
              <button type="button" className="icon-button" title="Delete" aria-label={`Delete ${i.code}`} onClick={() => api.del(`/api/admin/invites/${i.id}`).then(load, () => {})}>
                <Trash size={16} aria-hidden="true" />
              </button>
            </div>
          </div>
        ))}
      </Section>
      <Section label={`Accounts (${users.length})`}>
        {users.map((u) => (
          <div key={u.id} className={u.disabled ? 'person dim' : 'person'}>
            <span>
              <b>{u.username}</b>
              {u.role === 'admin' && <span className="pill">admin</span>}
              {u.disabled && <span className="pill off">off</span>}
              <small className="muted"> · seen {formatAge(u.last_login)} · saves {formatSize(u.saves_used)}</small>
            </span>
            {u.id !== user.id && (
              <div className="person-actions">
                <button type="button" className="button small" onClick={() => newPassword(u)}>
                  New password
                </button>
                <button type="button" className="button small" onClick={() => act(() => api.patch(`/api/admin/users/${u.id}`, { disabled: !u.disabled }))}>
                  {u.disabled ? 'Turn on' : 'Turn off'}
                </button>
                <button
                  type="button"
                  className="button small"
                  onClick={() => act(() => api.patch(`/api/admin/users/${u.id}`, { role: u.role === 'admin' ? 'user' : 'admin' }))}
                >
                  {u.role === 'admin' ? 'Remove admin' : 'Make admin'}
                </button>
                <button
                  type="button"
                  className="icon-button"
                  title="Delete"
                  aria-label={`Delete ${u.username}`}
                  onClick={() =>
                    window.confirm(`Delete ${u.username} and everything of theirs? This can't be undone.`) &&
                    act(() => api.del(`/api/admin/users/${u.id}`))
                  }
                >
                  <Trash size={16} aria-hidden="true" />
                </button>
              </div>
            )}
          </div>
        ))}
      </Section>
      <Section
        label="App updates"
        hint="Pick the 3 files from a signed release folder (made by release.sh), for Windows or for Linux. Unsigned files are refused."
      >
        <div className="release-row">
          <span className="release-live">
            {RELEASE_SYSTEMS.map(({ key, label }) => (
              <span key={key}>
                Live for {label}: <b>{live[key] || 'none yet'}</b>
              </span>
            ))}
          </span>
          <button type="button" className="button primary" disabled={busy} onClick={() => releasePicker.current?.click()}>
            <Upload size={16} aria-hidden="true" />
            {busy ? 'Uploading...' : 'Upload release'}
          </button>
          <input
            ref={releasePicker}
            type="file"
            multiple
            hidden
            aria-label="Release files"
            onChange={(e) => {
              const chosen = [...(e.target.files ?? [])]
              e.target.value = ''
              if (chosen.length) publish(chosen)
            }}
          />
        </div>
      </Section>
      <Section label="Server">
        <div className="release-row">
          <span>{savesManifestLine(manifest)}</span>
          <button type="button" className="button" disabled={refreshing} onClick={refreshManifest}>
            <RefreshCw size={16} aria-hidden="true" />
            {refreshing ? 'Refreshing...' : 'Refresh now'}
          </button>
        </div>
      </Section>
      <Section label="Activity">
        {/* A list that scrolls by itself: the keyboard can focus it to scroll it. */}
        <div className="activity" tabIndex={0} role="region" aria-label="Activity">
          {activity.slice(0, MAX_ACTIVITY).map((a, i) => (
            <div key={i} className="activity-row">
              <small className="muted">{formatAge(a.at)}</small> <b>{a.username || 'system'}</b> {a.action}{' '}
              <small className="muted">{a.detail}</small>
            </div>
          ))}
        </div>
      </Section>
    </>
  )
}
