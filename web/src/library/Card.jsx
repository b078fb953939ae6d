import { memo, useContext, useEffect, useRef } from 'react'
import { Check, Download, EyeOff, Play, Star } from 'lucide-react'
import { Cover } from '../shell/Cover.jsx'
import { PlayingContext } from '../shell/playing.js'
import { displayTitle, nameOf } from '../lib/titles.js'
import { sourcesOf } from '../lib/copies.js'
import { Badge } from './Badge.jsx'
import { metaItems } from './view.js'

// How long a click on a game waits for a second one in the app: a double-click plays,
// and the detail dialog must not cover the game before the second click lands.
const SECOND_CLICK_MS = 350

// The control that opens a game: a button stretched over its whole card or row, beside
// (not around) the play button. A click, Enter, or a right-click on the card opens it.
// Given `onPlay` (a card in the app) a double-click plays, so a click opens only once no
// second click follows. In selection mode (`selected` is set) it is a toggle, and
// `onOpen` picks the game.
function OpenButton({ entry, onOpen, onPlay, tabbable, selected }) {
  // The open waiting for a possible second click, and whether a second click came.
  const pending = useRef(0)
  const second = useRef(false)
  useEffect(() => () => clearTimeout(pending.current), [])
  return (
    <button
      type="button"
      className="open-game"
      data-gid={entry.gid}
      tabIndex={tabbable ? 0 : -1}
      aria-label={nameOf(entry)}
      aria-pressed={selected}
      onClick={(e) => {
        if (!onPlay || e.detail === 0) return onOpen(entry, e)
        // The browser counts clicks anywhere: a click here right after one on something
        // else (a dialog's Close button) is a first click for this game.
        second.current = pending.current !== 0
        clearTimeout(pending.current)
        pending.current = second.current
          ? 0
          : setTimeout(() => {
              pending.current = 0
              onOpen(entry)
            }, SECOND_CLICK_MS)
      }}
      onDoubleClick={() => {
        if (onPlay && second.current) onPlay(entry)
        second.current = false
      }}
    />
  )
}

// The right-click on a card or row opens it, in place of the browser's menu.
const contextOpen = (entry, onOpen) =>
  onOpen &&
  ((e) => {
    e.preventDefault()
    onOpen(entry)
  })

// The mark of a game being played now: a green dot and the word.
export const PlayingMark = ({ children = 'Playing' }) => (
  <span className="playing">
    <i className="playing-dot" aria-hidden="true" />
    {children}
  </span>
)

// Whether the owner's game is being played now.
function usePlayingNow(entry, owner) {
  const playing = useContext(PlayingContext)
  return owner.kind === 'me' && playing.has(entry.gid)
}

export const Meta = ({ items, playing }) => (
  <div className="meta">
    {items.map((item, i) => (
      <span key={i}>{item}</span>
    ))}
    {playing && <PlayingMark />}
  </div>
)

// Whether a game is picked, in selection mode.
const PickMark = ({ selected }) => (
  <span className={selected ? 'pick on' : 'pick'} aria-hidden="true">
    {selected && <Check size={14} strokeWidth={3} />}
  </span>
)

// A play or install button; pressing it starts the game without opening it. The keyboard
// plays with Shift+Enter on the game instead: the games are one Tab stop.
function PlayButton({ entry, onPlay, className, children }) {
  return (
    <button
      type="button"
      tabIndex={-1}
      className={className}
      title={entry.installed ? 'Play' : 'Install'}
      aria-label={`${entry.installed ? 'Play' : 'Install'} ${nameOf(entry)}`}
      onClick={() => onPlay(entry)}
    >
      {entry.installed ? <Play size={16} fill="currentColor" aria-hidden="true" /> : <Download size={16} aria-hidden="true" />}
      {children}
    </button>
  )
}

export const Card = memo(function Card({ entry, settings, owner, marked, onOpen, onPlay, tabbable, selected, coverWidth }) {
  const title = displayTitle(entry)
  const playing = usePlayingNow(entry, owner)
  const classes = ['card', entry.hidden && 'dim', onOpen && 'opens', selected && 'selected'].filter(Boolean).join(' ')
  return (
    <div className={classes} onContextMenu={contextOpen(entry, onOpen)}>
      {onOpen && <OpenButton entry={entry} onOpen={onOpen} onPlay={onPlay} tabbable={tabbable} selected={selected} />}
      <div className="card-art">
        <Cover entry={entry} owner={owner} width={coverWidth} />
        {selected !== undefined && <PickMark selected={selected} />}
        {settings.showBadges && (
          <div className="badges on-art">
            {sourcesOf(entry).map((source) => (
              <Badge key={source} source={source} colors={settings.badgeColors} />
            ))}
          </div>
        )}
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
          {settings.showMeta && <Meta items={metaItems(entry, owner.kind, undefined, playing)} playing={playing} />}
        </div>
      )}
    </div>
  )
})

export const Row = memo(function Row({ entry, settings, owner, marked, onOpen, onPlay, tabbable, selected }) {
  const title = displayTitle(entry)
  const playing = usePlayingNow(entry, owner)
  const classes = ['row', entry.hidden && 'dim', onOpen && 'opens', selected && 'selected'].filter(Boolean).join(' ')
  return (
    <div className={classes} onContextMenu={contextOpen(entry, onOpen)}>
      {onOpen && <OpenButton entry={entry} onOpen={onOpen} tabbable={tabbable} selected={selected} />}
      {selected !== undefined && <PickMark selected={selected} />}
      <div className="row-art">
        <Cover entry={entry} owner={owner} small />
      </div>
      <div className="row-main">
        <div className="row-title">
          {entry.favourite && <Star size={12} className="star" fill="currentColor" aria-label="Favourite" />}
          <span>{title}</span>
          {marked && <span className="have">You have it</span>}
        </div>
        <Meta items={metaItems(entry, owner.kind, undefined, playing)} playing={playing} />
      </div>
      {settings.showBadges && (
        <div className="badges">
          {sourcesOf(entry).map((source) => (
            <Badge key={source} source={source} colors={settings.badgeColors} />
          ))}
        </div>
      )}
      {onPlay && (
        <PlayButton entry={entry} onPlay={onPlay} className="button primary small">
          <span>{entry.installed ? 'Play' : 'Install'}</span>
        </PlayButton>
      )}
    </div>
  )
})
