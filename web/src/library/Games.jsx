import { useLayoutEffect, useRef, useState } from 'react'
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
    const measure = () => setArea({ width: el.clientWidth, top: el.getBoundingClientRect().top + window.scrollY })
    measure()
    const observer = new ResizeObserver(measure)
    observer.observe(el)
    observer.observe(document.body)
    return () => observer.disconnect()
  }, [])
  return [ref, area]
}

// The smallest card width: the card size, but at most 140 px on narrow windows.
export function minCardWidth(cardSize, windowWidth) {
  const size = CARD_WIDTHS[cardSize] ?? CARD_WIDTHS.m
  return windowWidth <= 640 ? Math.min(size, 140) : size
}

// The games as cards or rows. Only what is on the screen is rendered, plus a margin,
// so ten thousand games cost no more than a screenful.
export function Games({ games, settings, owner, marked, onOpen, onPlay }) {
  const [ref, area] = useArea()
  const grid = settings.layout !== 'list'
  const min = minCardWidth(settings.cardSize, typeof window === 'undefined' ? 1280 : window.innerWidth)
  const columns = grid ? Math.max(1, Math.floor((area.width + GAP) / (min + GAP))) : 1
  const cardWidth = (area.width - GAP * (columns - 1)) / columns
  const info = (settings.showTitles ? 44 : 0) + (settings.showMeta ? 22 : 0)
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
  return (
    <div ref={ref} className={grid ? 'games grid' : 'games list'} style={{ height: virtualizer.getTotalSize() }}>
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
            {games.slice(row.index * columns, (row.index + 1) * columns).map((g) => (
              <Item
                key={g.gid}
                entry={g}
                settings={settings}
                owner={owner}
                marked={marked?.has(g.gid)}
                onOpen={onOpen}
                onPlay={onPlay}
              />
            ))}
          </div>
        ))}
    </div>
  )
}
