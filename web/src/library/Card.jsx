import { memo } from 'react'
import { Download, EyeOff, Play, Star } from 'lucide-react'
import { Cover } from '../shell/Cover.jsx'
import { displayTitle } from '../lib/titles.js'
import { Badge } from './Badge.jsx'
import { metaItems } from './view.js'

// What opening a card or row takes: a click, Enter, or (cards) the context-menu click.
export function openProps(open) {
  // On the shared page games can't be opened: nothing to press.
  if (!open) return {}
  return {
    role: 'button',
    tabIndex: 0,
    onClick: open,
    onKeyDown: (e) => {
      if (e.key === 'Enter' && e.target === e.currentTarget) open()
    },
  }
}

export const Meta = ({ items }) => (
  <div className="meta">
    {items.map((item, i) => (
      <span key={i}>{item}</span>
    ))}
  </div>
)

// A play or install button; pressing it starts the game without opening it.
function PlayButton({ entry, onPlay, className, children }) {
  const stop = (e) => e.stopPropagation()
  return (
    <button
      type="button"
      className={className}
      title={entry.installed ? 'Play' : 'Install'}
      aria-label={`${entry.installed ? 'Play' : 'Install'} ${displayTitle(entry)}`}
      onClick={(e) => {
        stop(e)
        onPlay(entry)
      }}
      onDoubleClick={stop}
      onKeyDown={stop}
    >
      {entry.installed ? <Play size={16} fill="currentColor" aria-hidden="true" /> : <Download size={16} aria-hidden="true" />}
      {children}
    </button>
  )
}

export const Card = memo(function Card({ entry, settings, owner, marked, onOpen, onPlay }) {
  const title = displayTitle(entry)
  const open = onOpen && (() => onOpen(entry))
  return (
    <div
      className={entry.hidden ? 'card dim' : 'card'}
      aria-label={title}
      {...openProps(open)}
      onContextMenu={
        open &&
        ((e) => {
          e.preventDefault()
          open()
        })
      }
      onDoubleClick={onPlay ? () => onPlay(entry) : undefined}
    >
      <div className="card-art">
        <Cover entry={entry} owner={owner} />
        {settings.showBadges && <Badge source={entry.source} colors={settings.badgeColors} className="badge on-art" />}
        <div className="marks">
          {entry.favourite && <Star size={16} className="star" fill="currentColor" aria-label="Favourite" />}
          {entry.hidden && <EyeOff size={16} aria-label="Hidden" />}
        </div>
        {marked && <span className="have">You have it</span>}
        {onPlay && settings.hoverPlay && <PlayButton entry={entry} onPlay={onPlay} className="hover-play" />}
      </div>
      {(settings.showTitles || settings.showMeta) && (
        <div className="card-info">
          {settings.showTitles && <div className="card-title">{title}</div>}
          {settings.showMeta && <Meta items={metaItems(entry, owner.kind)} />}
        </div>
      )}
    </div>
  )
})

export const Row = memo(function Row({ entry, settings, owner, marked, onOpen, onPlay }) {
  const title = displayTitle(entry)
  return (
    <div className={entry.hidden ? 'row dim' : 'row'} aria-label={title} {...openProps(onOpen && (() => onOpen(entry)))}>
      <div className="row-art">
        <Cover entry={entry} owner={owner} small />
      </div>
      <div className="row-main">
        <div className="row-title">
          {entry.favourite && <Star size={12} className="star" fill="currentColor" aria-label="Favourite" />}
          <span>{title}</span>
          {marked && <span className="have">You have it</span>}
        </div>
        <Meta items={metaItems(entry, owner.kind)} />
      </div>
      {settings.showBadges && <Badge source={entry.source} colors={settings.badgeColors} />}
      {onPlay && (
        <PlayButton entry={entry} onPlay={onPlay} className="button primary small">
          <span>{entry.installed ? 'Play' : 'Install'}</span>
        </PlayButton>
      )}
    </div>
  )
})
