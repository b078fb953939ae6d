import { useEffect, useState } from 'react'
import { api } from '../api/client.js'
import { sharedPath, takeFirstRequests } from '../api/firstRequests.js'
import { applySettings, DEFAULT_SETTINGS } from '../appearance/settings.js'
import { LibraryView } from '../library/LibraryView.jsx'
import { gamesOf } from '../library/view.js'
import '../social/social.css'

// Somebody's library, opened from a share link: no account needed, the default look,
// nothing to open or play.
export function SharedPage({ token }) {
  const [answer, setAnswer] = useState(null)
  const [error, setError] = useState('')
  const [view, setView] = useState({ q: '', source: 'all', favs: false, sort: 'name' })
  useEffect(() => {
    applySettings(DEFAULT_SETTINGS)
    const asked = takeFirstRequests()?.shared ?? api.get(sharedPath(token))
    asked
      .then((a) => {
        setAnswer({ username: a?.username ?? '', games: gamesOf(a?.games ?? [], DEFAULT_SETTINGS) })
        document.title = `${a?.username ?? ''}'s games`
      })
      .catch((err) => setError(err.message))
  }, [token])
  if (error) return <p className="empty alone">{error}</p>
  if (!answer) return <div className="splash" />
  const { username, games } = answer
  return (
    <main className="main shared">
      <header className="shared-head">
        <div className="logo small" aria-hidden="true">
          TL
        </div>
        <div>
          <h1>{username}&apos;s games</h1>
          <p className="muted">{games.length} games · shared with Tarnek Launcher</p>
        </div>
      </header>
      <LibraryView
        entries={games}
        settings={DEFAULT_SETTINGS}
        view={view}
        setView={(values) => setView((v) => ({ ...v, ...values }))}
        owner={{ kind: 'share', token }}
        dotColors={false}
      />
    </main>
  )
}
