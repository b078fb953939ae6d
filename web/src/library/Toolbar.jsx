import { useEffect, useMemo, useRef } from 'react'
import { Dices, Search, SquareCheck, Star } from 'lucide-react'
import { SortSelect } from './SortSelect.jsx'
import { launcherCounts } from './view.js'

const typing = (el) => el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable)

// The owner's collections as a filter: all games, or one collection's.
function CollectionSelect({ collections, counts, value, onChange }) {
  return (
    <select
      className="sort"
      aria-label="Collection"
      value={String(value)}
      onChange={(e) => onChange(e.target.value === 'all' ? 'all' : Number(e.target.value))}
    >
      <option value="all">All games</option>
      {collections.map((c) => (
        <option key={c.id} value={String(c.id)}>
          {c.name} ({counts.get(c.id) ?? 0})
        </option>
      ))}
    </select>
  )
}

// Search, launcher chips, favourites, collection and sort order of one view, and the
// actions on what it shows: selecting games (the own library) and a random pick.
// `select` ({on, ref, toggle}) is the Select button's state and action.
export function Toolbar({ entries, view, setView, dotColors = true, collections, counts, select, onSurprise }) {
  const search = useRef(null)
  const chips = useMemo(() => launcherCounts(entries), [entries])
  useEffect(() => {
    const onKey = (e) => {
      if (e.key !== '/' || e.ctrlKey || e.metaKey || e.altKey || typing(document.activeElement)) return
      e.preventDefault()
      search.current?.focus()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [])
  const pick = (source) => setView({ source: source === view.source ? 'all' : source })
  return (
    <div className="toolbar">
      <label className="search">
        <Search size={16} aria-hidden="true" />
        <input
          ref={search}
          type="search"
          placeholder="Search your games..."
          aria-label="Search your games"
          value={view.q}
          onChange={(e) => setView({ q: e.target.value })}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation()
              setView({ q: '' })
              e.currentTarget.blur()
            }
          }}
        />
        <kbd aria-hidden="true">/</kbd>
      </label>
      <div className="chips" role="group" aria-label="Launchers">
        <button type="button" className={view.source === 'all' ? 'chip on' : 'chip'} aria-pressed={view.source === 'all'} onClick={() => setView({ source: 'all' })}>
          All
        </button>
        {chips.map((l) => (
          <button
            key={l.key}
            type="button"
            className={view.source === l.key ? 'chip on' : 'chip'}
            aria-pressed={view.source === l.key}
            onClick={() => pick(l.key)}
          >
            <span className="dot" style={dotColors ? { background: l.color } : undefined} aria-hidden="true" />
            {l.label}
          </button>
        ))}
        <button
          type="button"
          className={view.favs ? 'chip fav on' : 'chip fav'}
          aria-pressed={view.favs}
          onClick={() => setView({ favs: !view.favs })}
        >
          <Star size={14} aria-hidden="true" fill={view.favs ? 'currentColor' : 'none'} />
          Favourites
        </button>
      </div>
      {collections && (
        <CollectionSelect
          collections={collections}
          counts={counts}
          value={view.collection ?? 'all'}
          onChange={(collection) => setView({ collection })}
        />
      )}
      <SortSelect label="Sort" className="sort" value={view.sort} onChange={(sort) => setView({ sort })} />
      <div className="toolbar-actions">
        {select && (
          <button
            ref={select.ref}
            type="button"
            className={select.on ? 'button on' : 'button'}
            aria-pressed={select.on}
            onClick={select.toggle}
          >
            <SquareCheck size={16} aria-hidden="true" />
            <span>Select</span>
          </button>
        )}
        <button type="button" className="button" disabled={!onSurprise} onClick={onSurprise}>
          <Dices size={16} aria-hidden="true" />
          <span>Surprise me</span>
        </button>
      </div>
    </div>
  )
}
