import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react'
import { useWindowVirtualizer } from '@tanstack/react-virtual'
import { Card, Row } from './Card.jsx'

const GAP = 18
const ROW_HEIGHT = 78
const CARD_WIDTHS = { s: 150, m: 200, l: 260 }

// The width of the list area and how far down the page it starts, kept up to date.
function useArea() {
  const ref = useRef(null)
  const [area, setArea] = useState({ width: 0, top: 0 })
  useLayoutEffect(() => {
    const el = ref.current
    // The same area keeps its object, so that nothing draws again for a resize that
    // moved nothing (the page grows as the list is laid out).
    const measure = () => {
      const width = el.clientWidth
      const top = el.getBoundingClientRect().top + window.scrollY
      setArea((was) => (was.width === width && was.top === top ? was : { width, top }))
    }
    measure()
    const observer = new ResizeObserver(measure)
    observer.observe(el)
    observer.observe(document.body)
    return () => observer.disconnect()
  }, [])
  return [ref, area]
}

const BIG_CARD = 260

// The smallest card width: the card size, but at most 140 px on narrow windows; on the
// big screen at least 260 px.
export function minCardWidth(cardSize, windowWidth, big = false) {
  const size = CARD_WIDTHS[cardSize] ?? CARD_WIDTHS.m
  if (big) return Math.max(size, BIG_CARD)
  return windowWidth <= 640 ? Math.min(size, 140) : size
}

// Where a key moves the focus among `count` games in rows of `columns`: the index, or
// null for a key the games leave to the page (Up from the first row, Left from the
// first game, and keys that move nothing). `page` is how many rows a screen holds.
export function moveFocus(key, at, count, columns, page) {
  const last = count - 1
  const clamp = (i) => Math.max(0, Math.min(last, i))
  switch (key) {
    case 'ArrowRight':
      return columns > 1 ? clamp(at + 1) : null
    case 'ArrowLeft':
      return columns > 1 && at > 0 ? at - 1 : null
    case 'ArrowDown':
      return at + columns <= last ? at + columns : at
    case 'ArrowUp':
      return at - columns >= 0 ? at - columns : null
    case 'Home':
      return 0
    case 'End':
      return last
    case 'PageDown':
      return clamp(at + Math.max(1, page) * columns)
    case 'PageUp':
      return clamp(at - Math.max(1, page) * columns)
    default:
      return null
  }
}

// The games as cards or rows. Only what is on the screen is rendered, plus a margin,
// so ten thousand games cost no more than a screenful. They are one Tab stop: the arrow
// keys, Home/End and Page Up/Down move between them (scrolling to games not drawn yet),
// Enter opens one and Shift+Enter plays it. In selection mode (`selection`, from
// useSelection) a click, Enter or Space picks a game, and with Shift every game from the
// last one picked; nothing opens or plays.
export function Games({ games, settings, owner, marked, onOpen, onPlay, selection, big }) {
  const [ref, area] = useArea()
  const grid = settings.layout !== 'list'
  const min = minCardWidth(settings.cardSize, typeof window === 'undefined' ? 1280 : window.innerWidth, big)
  const columns = grid ? Math.max(1, Math.floor((area.width + GAP) / (min + GAP))) : 1
  const cardWidth = (area.width - GAP * (columns - 1)) / columns
  const info = (settings.showTitles ? (big ? 56 : 44) : 0) + (settings.showMeta ? (big ? 26 : 22) : 0)
  const estimate = grid ? (cardWidth * 4) / 3 + info + GAP : ROW_HEIGHT
  const rows = Math.ceil(games.length / columns)
  const virtualizer = useWindowVirtualizer({
    count: rows,
    estimateSize: () => estimate,
    overscan: grid ? 2 : 8,
    scrollMargin: area.top,
    getItemKey: (i) => `${columns}:${games[i * columns]?.gid}`,
  })
  const Item = grid ? Card : Row
  // In steps, so that a window resized by a pixel doesn't draw every card again.
  const coverWidth = grid ? Math.ceil(cardWidth / 20) * 20 : undefined
  const pick = selection?.pick
  const pickOnClick = useCallback((entry, e) => pick(entry, e?.shiftKey), [pick])

  // The game that holds the Tab stop, by gid so that it survives a new order; the first
  // one when it is gone.
  const [activeGid, setActiveGid] = useState(null)
  const found = games.findIndex((g) => g.gid === activeGid)
  const active = found < 0 ? 0 : found
  const buttonOf = (gid) => ref.current?.querySelector(`.open-game[data-gid="${CSS.escape(gid ?? '')}"]`)
  // The page's scroll padding keeps the header and the bars fixed at the bottom off the
  // game that is scrolled to.
  const show = (button) => button.scrollIntoView({ block: 'nearest' })
  const focusOn = (button) => {
    button.focus({ preventScroll: true })
    show(button)
  }
  // A game that isn't drawn yet: the page scrolls to its row, once a frame (the row's place
  // is an estimate until rows near it are drawn, and the list may move the page itself as
  // it measures them) until the game is drawn and can take the focus; two seconds at most.
  const pending = useRef(0)
  useEffect(() => () => cancelAnimationFrame(pending.current), [])
  const focusWhenDrawn = (gid, row) => {
    cancelAnimationFrame(pending.current)
    let frames = 120
    const step = () => {
      const button = buttonOf(gid)
      if (button) return focusOn(button)
      const [top] = virtualizer.getOffsetForIndex(row, 'auto') ?? []
      if (top !== undefined) window.scrollTo({ top, behavior: 'instant' })
      if (--frames > 0) pending.current = requestAnimationFrame(step)
    }
    step()
  }
  const onKeyDown = (e) => {
    if (!e.target.classList?.contains('open-game') || e.altKey || e.ctrlKey || e.metaKey) return
    if (selection && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault()
      selection.pick(games[active], e.shiftKey)
      return
    }
    if (e.key === 'Enter' && e.shiftKey) {
      e.preventDefault()
      if (onPlay) onPlay(games[active])
      return
    }
    const page = Math.floor(window.innerHeight / estimate)
    const to = moveFocus(e.key, active, games.length, columns, page)
    if (to === null) return
    e.preventDefault()
    setActiveGid(games[to].gid)
    focusWhenDrawn(games[to].gid, Math.floor(to / columns))
  }
  // However a game gets the focus (Tab, a controller, a dialog giving it back), it is
  // shown whole.
  const onFocus = (e) => {
    const gid = e.target.dataset?.gid
    if (!gid) return
    show(e.target)
    if (gid !== activeGid) setActiveGid(gid)
  }

  // A new number of columns (a resize, the card size, the big screen) draws every row
  // anew, which takes the focus from the game that had it: it goes back to the same game.
  // Whether a game had it is read before the rows are replaced.
  const drawnColumns = useRef(columns)
  const refocus = useRef(false)
  if (drawnColumns.current !== columns) {
    drawnColumns.current = columns
    refocus.current ||= !!ref.current?.contains(document.activeElement)
  }
  useLayoutEffect(() => {
    if (!refocus.current) return
    refocus.current = false
    if (games[active] && !ref.current?.contains(document.activeElement))
      focusWhenDrawn(games[active].gid, Math.floor(active / columns))
  }, [columns])

  return (
    <div
      ref={ref}
      className={grid ? 'games grid' : 'games list'}
      style={{ height: virtualizer.getTotalSize() }}
      onKeyDown={onKeyDown}
      onFocus={onFocus}
    >
      {area.width > 0 &&
        virtualizer.getVirtualItems().map((row) => (
          <div
            key={row.key}
            data-index={row.index}
            ref={virtualizer.measureElement}
            className="games-row"
            style={{
              transform: `translateY(${row.start - virtualizer.options.scrollMargin}px)`,
              gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
            }}
          >
            {games.slice(row.index * columns, (row.index + 1) * columns).map((g, i) => (
              <Item
                key={g.gid}
                tabbable={row.index * columns + i === active}
                entry={g}
                settings={settings}
                owner={owner}
                marked={marked?.(g)}
                onOpen={selection ? pickOnClick : onOpen}
                onPlay={selection ? undefined : onPlay}
                selected={selection ? selection.selected.has(g.gid) : undefined}
                coverWidth={coverWidth}
              />
            ))}
          </div>
        ))}
    </div>
  )
}
