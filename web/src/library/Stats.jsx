import { useMemo } from 'react'
import { statistics, statisticsLine } from './view.js'

// The four figures as tiles, and on a phone as one line of text in their place.
export function Stats({ games }) {
  const tiles = useMemo(() => statistics(games), [games])
  return (
    <>
      <div className="stats">
        {tiles.map(([value, caption]) => (
          <div key={caption} className="stat">
            <strong>{value}</strong>
            <span>{caption}</span>
          </div>
        ))}
      </div>
      <p className="stats-line">{statisticsLine(tiles)}</p>
    </>
  )
}
