import { useMemo } from 'react'
import { statistics } from './view.js'

export function Stats({ games }) {
  const tiles = useMemo(() => statistics(games), [games])
  return (
    <div className="stats">
      {tiles.map(([value, caption]) => (
        <div key={caption} className="stat">
          <strong>{value}</strong>
          <span>{caption}</span>
        </div>
      ))}
    </div>
  )
}
