import { formatDate, formatDuration } from '../lib/format.js'
import { nameOf } from '../lib/titles.js'
import './activity.css'

const timeFormat = new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: '2-digit' })
const minutesOf = (s) => Math.floor((s.end - s.start) / 60)

// Sessions as date, game and length, newest first.
export function SessionList({ sessions, names = true }) {
  return (
    <ul className={names ? 'session-list' : 'session-list no-names'}>
      {sessions.map((s) => (
        <li key={`${s.gid ?? ''}:${s.start}`}>
          <time dateTime={new Date(s.start * 1000).toISOString()}>
            {formatDate(s.start)}, {timeFormat.format(new Date(s.start * 1000))}
          </time>
          {names && <span className="session-name">{nameOf(s)}</span>}
          <span className="session-length">{formatDuration(minutesOf(s))}</span>
        </li>
      ))}
    </ul>
  )
}

