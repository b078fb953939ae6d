import { useEffect, useState } from 'react'
import { api } from '../api/client.js'
import { formatDuration } from '../lib/format.js'
import { nameOf } from '../lib/titles.js'
import { Segmented } from '../shell/controls.jsx'
import { Dialog } from '../shell/Dialog.jsx'
import { bars, PERIODS, periodRange } from './ranges.js'
import { SessionList } from './SessionList.jsx'
import './activity.css'


// Bars of minutes played, drawn with plain elements: a few dozen bars need no charting
// library. The picture is named for what it shows, and a table holds the same figures
// for screen readers.
function BarChart({ title, unit, items }) {
  const perDay = unit === 'Day'
  const most = Math.max(1, ...items.map((b) => b.minutes))
  return (
    <figure className="chart">
      <div className="chart-scale" aria-hidden="true">
        <span>{formatDuration(Math.max(...items.map((b) => b.minutes)))}</span>
      </div>
      <div className="chart-bars" role="img" aria-label={title}>
        {items.map((b, i) => (
          <div key={i} className="chart-slot" title={`${b.name}: ${formatDuration(b.minutes)}`}>
            <div className="chart-bar" style={{ height: `${(b.minutes / most) * 100}%` }} />
          </div>
        ))}
      </div>
      <div className={perDay ? 'chart-axis per-day' : 'chart-axis'} aria-hidden="true">
        {items.map((b, i) => (
          <span key={i}>{b.label}</span>
        ))}
      </div>
      <table className="visually-hidden">
        <caption>{title}</caption>
        <thead>
          <tr>
            <th scope="col">{unit}</th>
            <th scope="col">Time played</th>
          </tr>
        </thead>
        <tbody>
          {items.map((b, i) => (
            <tr key={i}>
              <th scope="row">{b.name}</th>
              <td>{formatDuration(b.minutes)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </figure>
  )
}

function TopGames({ games }) {
  const most = Math.max(1, ...games.map((g) => g.minutes))
  return (
    <ol className="top-games">
      {games.map((g) => (
        <li key={g.gid}>
          <span className="top-name">{nameOf(g)}</span>
          <span className="top-bar" aria-hidden="true">
            <span style={{ width: `${Math.max(2, (g.minutes / most) * 100)}%` }} />
          </span>
          <span className="top-time">{formatDuration(g.minutes)}</span>
        </li>
      ))}
    </ol>
  )
}

// The signed-in user's play over a week, a month, a year or the last 400 days.
export function ActivityDialog({ onClose }) {
  const [period, setPeriod] = useState('week')
  const [shown, setShown] = useState(null) // {period, range, answer}
  const [error, setError] = useState('')
  useEffect(() => {
    let cancelled = false
    const range = periodRange(period)
    setError('')
    api
      .get(`/api/activity?from=${range.from}&to=${range.to}&offset=${range.offset}`)
      .then((answer) => !cancelled && setShown({ period, range, answer }))
      .catch((err) => !cancelled && setError(err.message))
    return () => {
      cancelled = true
    }
  }, [period])

  const answer = shown?.period === period ? shown.answer : null
  const items = answer ? bars(period, answer.days) : []
  const perDay = period === 'week' || period === 'month'
  const first = items[0]?.name
  const last = items[items.length - 1]?.name
  const chartTitle = `Time played per ${perDay ? 'day' : 'week'}, ${first} to ${last}`
  return (
    <Dialog title="Activity" wide onClose={onClose}>
      <div className="activity">
        <Segmented label="Period" options={PERIODS} value={period} onChange={setPeriod} />
        {error && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
        {!answer && !error && <p className="muted">Loading...</p>}
        {answer && answer.sessions === 0 && <p className="activity-empty">No play recorded in this period.</p>}
        {answer && answer.sessions > 0 && (
          <>
            <p className="activity-total">
              <strong>{formatDuration(answer.total_min)} played</strong>
              <span className="muted">
                {answer.sessions} {answer.sessions === 1 ? 'session' : 'sessions'}
              </span>
            </p>
            <BarChart title={chartTitle} unit={perDay ? 'Day' : 'Week'} items={items} />
            <div className="activity-lists">
              <section>
                <h3 className="section-label">Top games</h3>
                <TopGames games={answer.games} />
              </section>
              <section>
                <h3 className="section-label">Recent sessions</h3>
                <SessionList sessions={answer.recent} />
              </section>
            </div>
          </>
        )}
      </div>
    </Dialog>
  )
}
