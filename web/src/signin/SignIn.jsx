import { useEffect, useState } from 'react'
import { api } from '../api/client.js'
import { applySettings, DEFAULT_SETTINGS } from '../appearance/settings.js'
import { Segmented } from '../shell/controls.jsx'
import { ToastArea } from '../shell/toasts.jsx'
import './signin.css'

// The card that signs a user in or makes an account from an invite. In the app it also
// sets the account server's address and starts the first scan after sign-in.
export function SignIn({ inApp, serverURL, onSignedIn }) {
  const [mode, setMode] = useState('login')
  const [username, setUsername] = useState('')
  const [password, setPassword] = useState('')
  const [invite, setInvite] = useState('')
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const [server, setServer] = useState(serverURL ?? '')
  const [serverDraft, setServerDraft] = useState(serverURL ?? '')
  const [editing, setEditing] = useState(false)
  const register = mode === 'register'

  // Whatever the user's own look, this screen wears the default one.
  useEffect(() => applySettings(DEFAULT_SETTINGS), [])

  const submit = async (e) => {
    e.preventDefault()
    if (busy || !username || !password || (register && !invite)) return
    setBusy(true)
    setError('')
    try {
      if (register) await api.post('/api/register', { invite, username, password })
      else await api.post('/api/login', { username, password })
      // The library shown next is loaded again when this scan ends.
      onSignedIn(inApp ? api.post('/local/scan').catch(() => {}) : null)
    } catch (err) {
      setError(err.message)
    } finally {
      setBusy(false)
    }
  }

  const saveServer = async () => {
    try {
      const answer = await api.put('/local/config', { server_url: serverDraft })
      const saved = answer?.config?.server_url ?? serverDraft
      setServer(saved)
      setServerDraft(saved)
      setEditing(false)
      setError('')
    } catch (err) {
      setError(err.message)
    }
  }

  return (
    <ToastArea>
      <main className="signin">
        <form className="signin-card" onSubmit={submit}>
          <div className="logo large" aria-hidden="true">
            TL
          </div>
          <h1>Tarnek Launcher</h1>
          <p className="muted">All your games in one place.</p>
          <Segmented
            label="Mode"
            value={mode}
            onChange={setMode}
            options={[
              { value: 'login', label: 'Log in' },
              { value: 'register', label: 'I have an invite code' },
            ]}
          />
          {register && (
            <input
              className="input"
              placeholder="Invite code (like ABCDE-FGHJK)"
              aria-label="Invite code"
              autoComplete="off"
              value={invite}
              onChange={(e) => setInvite(e.target.value)}
            />
          )}
          <input
            className="input"
            placeholder="Username"
            aria-label="Username"
            autoComplete="username"
            autoFocus
            value={username}
            onChange={(e) => setUsername(e.target.value)}
          />
          <input
            className="input"
            type="password"
            placeholder={register ? 'Pick a password (8+ characters)' : 'Password'}
            aria-label="Password"
            autoComplete={register ? 'new-password' : 'current-password'}
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          {error && (
            <p className="error-line" role="alert">
              {error}
            </p>
          )}
          <button
            type="submit"
            className="button primary wide"
            disabled={busy || !username || !password || (register && !invite)}
          >
            {busy ? '...' : register ? 'Make my account' : 'Log in'}
          </button>
          {register && <p className="hint">Usernames: 3–20 letters or numbers. Don&apos;t use your real name.</p>}
          {inApp && !editing && (
            <button type="button" className="link-button" onClick={() => setEditing(true)}>
              Server: {server || 'not set'}
            </button>
          )}
          {inApp && editing && (
            <div className="server-edit">
              <input
                className="input"
                placeholder="https://..."
                aria-label="Server address"
                value={serverDraft}
                onChange={(e) => setServerDraft(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') {
                    e.preventDefault()
                    saveServer()
                  }
                }}
              />
              <button type="button" className="button" onClick={saveServer}>
                Save
              </button>
            </div>
          )}
        </form>
      </main>
    </ToastArea>
  )
}
