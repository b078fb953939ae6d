import { useMemo, useRef } from 'react'
import { Games } from './Games.jsx'
import { SelectionBar, useSelection } from './Selection.jsx'
import { Stats } from './Stats.jsx'
import { Toolbar } from './Toolbar.jsx'
import { collectionCounts, countedGames, keepGames, pickSurprise, sortGames } from './view.js'
import './library.css'

// One library on the screen: statistics, toolbar and the games. The own library, a
// friend's and a shared one differ only in what they are given: the list, the cover
// owner, a play action (own library, in the app) and the test of which games the viewer
// has. `entries` are games already (gamesOf). Given `manage` (the own library, on the
// server: {collections, reload (the library), refresh (the library and the collections)}),
// games can be filtered by collection and changed many at once.
// `big`: laid out for the big screen.
export function LibraryView({ entries, settings, view, setView, owner, onOpen, onPlay, marked, emptyText, dotColors, manage, big }) {
  const counted = useMemo(() => countedGames(entries, settings), [entries, settings])
  // Sorting is the costly part and changes least: the filter keeps the sorted order, so
  // a keystroke in the search only filters.
  const sorted = useMemo(() => sortGames(entries, view.sort), [entries, view.sort])
  const shown = useMemo(() => keepGames(sorted, view, settings), [sorted, view, settings])
  const counts = useMemo(() => manage && collectionCounts(counted), [manage, counted])
  const bar = useRef(null)
  const selectButton = useRef(null)
  const selection = useSelection(shown, bar, selectButton)
  const selecting = manage && selection.selecting
  let body
  if (entries.length === 0 && emptyText) body = <p className="empty">{emptyText}</p>
  else if (shown.length === 0) body = <p className="empty">No games here.</p>
  else
    body = (
      <Games
        games={shown}
        settings={settings}
        owner={owner}
        marked={marked}
        onOpen={onOpen}
        onPlay={onPlay}
        selection={selecting ? selection : null}
        big={big}
      />
    )
  return (
    <section className={selecting ? 'library selecting' : 'library'} aria-label="Library">
      {settings.showStats && <Stats games={counted} />}
      <Toolbar
        entries={entries}
        view={view}
        setView={setView}
        dotColors={dotColors ?? settings.badgeColors}
        collections={manage?.collections}
        counts={counts}
        select={manage && { on: selecting, ref: selectButton, toggle: selecting ? selection.done : selection.start }}
        onSurprise={onOpen && shown.length > 0 ? () => onOpen(pickSurprise(shown)) : undefined}
      />
      {body}
      {selecting && (
        <SelectionBar
          selection={selection}
          games={entries}
          manage={manage}
          collection={view.collection ?? 'all'}
          barRef={bar}
        />
      )}
    </section>
  )
}
