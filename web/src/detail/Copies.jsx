import { useId, useMemo, useState } from 'react'
import { Download, Link2, Play, Unlink } from 'lucide-react'
import { Badge } from '../library/Badge.jsx'
import { copiesOf, matchKey } from '../lib/copies.js'
import { formatPlayed, formatSize } from '../lib/format.js'
import { displayTitle, nameOf } from '../lib/titles.js'
import { launcherLabel } from '../lib/launchers.js'

const SHOWN_CHOICES = 8

// The copies of a game of several launchers, each with its own Play or Install and the
// owner's "Not the same game".
export function CopyList({ entry, inApp, onPlay, onApart }) {
  return (
    <section className="detail-copies">
      <h3 className="section-label">Copies</h3>
      <ul className="copy-list">
        {copiesOf(entry).map((c) => (
          <li key={c.gid}>
            <Badge source={c.source} colors />
            <span className="copy-facts">
              <span>{c.installed ? 'Installed' : 'Not installed'}</span>
              {c.installed && c.size_bytes > 0 && <span>{formatSize(c.size_bytes)}</span>}
              <span>{formatPlayed(c.last_played)}</span>
            </span>
            <span className="copy-actions">
              {inApp && (
                <button type="button" className="button small" onClick={() => onPlay(c)}>
                  {c.installed ? <Play size={14} fill="currentColor" aria-hidden="true" /> : <Download size={14} aria-hidden="true" />}
                  {c.installed ? 'Play' : 'Install'}
                  <span className="visually-hidden"> the {launcherLabel(c.source)} copy</span>
                </button>
              )}
              <button type="button" className="button small" onClick={() => onApart(c)}>
                <Unlink size={14} aria-hidden="true" />
                Not the same game
                <span className="visually-hidden"> ({launcherLabel(c.source)} copy)</span>
              </button>
            </span>
          </li>
        ))}
      </ul>
    </section>
  )
}

// "Same game as…": a search of the owner's library; a choice joins this game to it.
export function SameGamePicker({ entry, library, onChoose }) {
  const [open, setOpen] = useState(false)
  const [q, setQ] = useState('')
  const listId = useId()
  const own = useMemo(() => new Set(copiesOf(entry).map((c) => c.gid)), [entry])
  const choices = useMemo(() => {
    const key = matchKey(q)
    return library
      .filter((g) => !own.has(g.gid) && (!key || matchKey(displayTitle(g)).includes(key)))
      .slice(0, SHOWN_CHOICES)
  }, [library, own, q])
  if (!open)
    return (
      <button type="button" className="button" aria-expanded={false} onClick={() => setOpen(true)}>
        <Link2 size={16} aria-hidden="true" />
        Same game as...
      </button>
    )
  return (
    <div className="same-game">
      <input
        className="input"
        type="search"
        autoFocus
        aria-label="Same game as"
        aria-controls={listId}
        placeholder="Search your games"
        value={q}
        onChange={(e) => setQ(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && q) {
            e.stopPropagation()
            setQ('')
          }
        }}
      />
      <ul id={listId} className="same-game-choices" aria-label="Games to join">
        {choices.map((g) => (
          <li key={g.gid}>
            <button type="button" className="choice" onClick={() => onChoose(g)}>
              <Badge source={g.source} />
              <span>{nameOf(g)}</span>
            </button>
          </li>
        ))}
        {choices.length === 0 && <li className="muted">No other game matches.</li>}
      </ul>
    </div>
  )
}
