import { useEffect, useState } from 'react'
import { api } from '../api/client.js'
import { applySettings, DEFAULT_SETTINGS } from '../appearance/settings.js'
import { Cover } from '../shell/Cover.jsx'
import { displayTitle } from '../lib/titles.js'

// Somebody's library, opened from a share link: no account needed, the default look.
export function SharedPage({ token }) {
  const [answer, setAnswer] = useState(null)
  const [error, setError] = useState('')
  useEffect(() => {
    applySettings(DEFAULT_SETTINGS)
    api
      .get(`/api/shared/${encodeURIComponent(token)}`)
      .then((a) => {
        setAnswer(a)
        document.title = `${a.username}'s games`
      })
      .catch((err) => setError(err.message))
  }, [token])
  if (error) return <p className="empty">{error}</p>
  if (!answer) return <div className="splash" />
  const owner = { kind: 'share', token }
  const games = answer.games ?? []
  return (
    <div className="app">
      <header className="topbar">
        <div className="brand">
          <div className="logo small" aria-hidden="true">
            TL
          </div>
          <div className="brand-text">
            <strong>{answer.username}&apos;s games</strong>
            <span className="muted">
              {games.length} {games.length === 1 ? 'game' : 'games'}
            </span>
          </div>
        </div>
      </header>
      <main className="main">
        <div className="grid">
          {games.map((g) => (
            <article key={g.gid} className="card">
              <Cover entry={g} owner={owner} />
              <div className="card-title">{displayTitle(g)}</div>
            </article>
          ))}
        </div>
      </main>
    </div>
  )
}
