import { useCallback, useEffect, useState } from 'react'
import { api } from '../api/client.js'
import { formatAge } from '../lib/format.js'
import { Section } from '../shell/controls.jsx'
import { useToast } from '../shell/toasts.jsx'

export function AccountTab({ user }) {
  const toast = useToast()
  const [current, setCurrent] = useState('')
  const [next, setNext] = useState('')
  const [sessions, setSessions] = useState([])
  const loadSessions = useCallback(() => api.get('/api/sessions').then((s) => setSessions(s ?? []), () => {}), [])
  useEffect(() => {
    loadSessions()
  }, [loadSessions])

  const changePassword = async (e) => {
    e.preventDefault()
    try {
      await api.post('/api/me/password', { current, new: next })
      setCurrent('')
      setNext('')
      toast('Password changed. Other devices are logged out.')
      loadSessions()
    } catch (err) {
      toast(err.message, true)
    }
  }
  const deleteAccount = async () => {
    const password = window.prompt('Type your password to delete your account. This removes your library, friends and settings for good.')
    if (!password) return
    try {
      await api.del('/api/me', { password })
      window.location.reload()
    } catch (err) {
      toast(err.message, true)
    }
  }
  return (
    <>
      <Section label="Logged in as">
        <p className="account-name">
          <b>{user.username}</b>
          {user.role === 'admin' && <span className="pill">admin</span>}
        </p>
      </Section>
      <Section label="Change password" hint="At least 8 characters. Don't use the same password as another site.">
        <form className="stack" onSubmit={changePassword}>
          <input
            className="input"
            type="password"
            placeholder="Current password"
            aria-label="Current password"
            autoComplete="current-password"
            value={current}
            onChange={(e) => setCurrent(e.target.value)}
          />
          <input
            className="input"
            type="password"
            placeholder="New password"
            aria-label="New password"
            autoComplete="new-password"
            value={next}
            onChange={(e) => setNext(e.target.value)}
          />
          <button type="submit" className="button primary wide" disabled={!current || next.length < 8}>
            Change password
          </button>
        </form>
      </Section>
      <Section label="Where you're logged in">
        {sessions.map((s) => (
          <div key={s.id} className="person">
            <span>
              {s.user_agent.includes('Windows app') ? 'Tarnek Launcher app' : 'Browser'} · {formatAge(s.created_at)}
              {s.current && ' (this one)'}
            </span>
            {!s.current && (
              <button type="button" className="button small" onClick={() => api.del(`/api/sessions/${s.id}`).then(loadSessions, () => {})}>
                Log out
              </button>
            )}
          </div>
        ))}
      </Section>
      <button type="button" className="button danger wide" onClick={deleteAccount}>
        Delete my account
      </button>
    </>
  )
}
