import { Cover } from '../shell/Cover.jsx'
import { displayTitle } from '../lib/titles.js'

// The games of the signed-in user.
export function LibraryView({ inApp, state }) {
  const { library, settings, scanning, user } = state
  const shown = library.filter((g) => settings.showHidden || !g.hidden)
  if (library.length === 0) {
    const text = inApp
      ? scanning
        ? 'Looking for your games...'
        : 'No games yet. Press Rescan, or Add game.'
      : 'No games yet. Install the Tarnek Launcher app on your PC to find your games.'
    return <p className="empty">{text}</p>
  }
  const owner = { kind: 'me', id: user.id }
  return (
    <div className="grid">
      {shown.map((g) => (
        <article key={g.gid} className="card">
          <Cover entry={g} owner={owner} />
          <div className="card-title">{displayTitle(g)}</div>
        </article>
      ))}
    </div>
  )
}
