import { useMemo } from 'react'
import { Games } from './Games.jsx'
import { Stats } from './Stats.jsx'
import { Toolbar } from './Toolbar.jsx'
import { countedGames, keepGames, sortGames } from './view.js'
import './library.css'

// One library on the screen: statistics, toolbar and the games. The own library, a
// friend's and a shared one differ only in what they are given: the list, the cover
// owner, a play action (own library, in the app) and the test of which games the viewer
// has. `entries` are games already (gamesOf).
export function LibraryView({ entries, settings, view, setView, owner, onOpen, onPlay, marked, emptyText, dotColors }) {
  const counted = useMemo(() => countedGames(entries, settings), [entries, settings])
  // Sorting is the costly part and changes least: the filter keeps the sorted order, so
  // a keystroke in the search only filters.
  const sorted = useMemo(() => sortGames(entries, view.sort), [entries, view.sort])
  const shown = useMemo(() => keepGames(sorted, view, settings), [sorted, view, settings])
  let body
  if (entries.length === 0 && emptyText) body = <p className="empty">{emptyText}</p>
  else if (shown.length === 0) body = <p className="empty">No games here.</p>
  else
    body = (
      <Games games={shown} settings={settings} owner={owner} marked={marked} onOpen={onOpen} onPlay={onPlay} />
    )
  return (
    <section className="library" aria-label="Library">
      {settings.showStats && <Stats games={counted} />}
      <Toolbar entries={entries} view={view} setView={setView} dotColors={dotColors ?? settings.badgeColors} />
      {body}
    </section>
  )
}
