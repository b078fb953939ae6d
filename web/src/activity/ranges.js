// The periods of the Activity view in the page's own time, and the bars they show.

const DAY = 86400
const MOST_DAYS = 400

export const PERIODS = [
  { value: 'week', label: 'This week' },
  { value: 'month', label: 'This month' },
  { value: 'year', label: 'This year' },
  { value: 'all', label: 'All time' },
]

const seconds = (date) => Math.floor(date.getTime() / 1000)
// Minutes east of UTC (never -0).
const offsetOf = (date) => 0 - date.getTimezoneOffset()

// The period around `now` (a Date) as Unix seconds [from, to), with the page's offset
// east of UTC in minutes: the calendar week from Monday, the month, the year, or the
// last 400 days up to the end of today.
export function periodRange(period, now = new Date()) {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate())
  let end
  if (period === 'week') {
    start.setDate(start.getDate() - ((start.getDay() + 6) % 7))
    end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 7)
  } else if (period === 'month') {
    start.setDate(1)
    end = new Date(start.getFullYear(), start.getMonth() + 1, 1)
  } else if (period === 'year') {
    start.setMonth(0, 1)
    end = new Date(start.getFullYear() + 1, 0, 1)
  } else {
    end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 1)
    return { from: seconds(end) - MOST_DAYS * DAY, to: seconds(end), offset: offsetOf(now) }
  }
  return { from: seconds(start), to: seconds(end), offset: offsetOf(now) }
}

const weekday = new Intl.DateTimeFormat('en-US', { weekday: 'short', timeZone: 'UTC' })
const monthDay = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' })
const monthOnly = new Intl.DateTimeFormat('en-US', { month: 'short', timeZone: 'UTC' })
const dateOf = (day) => new Date(`${day}T00:00:00Z`)

// The bars of a period from the server's days: one a day for a week or a month, one a
// week (from Monday) for longer ones. Each bar: `label` for its axis (empty where the
// axis would be crowded), `name` for people ("Mon, Dec 14", "Week of Dec 14") and `minutes`.
export function bars(period, days) {
  if (period === 'week' || period === 'month')
    return days.map((d) => {
      const date = dateOf(d.day)
      return {
        // A month's axis names every seventh day: 31 names don't fit a phone.
        label: period === 'week' ? weekday.format(date) : date.getUTCDate() % 7 === 1 ? String(date.getUTCDate()) : '',
        name: `${weekday.format(date)}, ${monthDay.format(date)}`,
        minutes: d.minutes,
      }
    })
  const weeks = []
  for (const d of days) {
    const date = dateOf(d.day)
    if (weeks.length === 0 || date.getUTCDay() === 1) weeks.push({ first: date, minutes: 0 })
    weeks[weeks.length - 1].minutes += d.minutes
  }
  let lastMonth = -1
  return weeks.map((w) => {
    // The axis names a month at its first week.
    const month = w.first.getUTCMonth()
    const label = month !== lastMonth ? monthOnly.format(w.first) : ''
    lastMonth = month
    return { label, name: `Week of ${monthDay.format(w.first)}`, minutes: w.minutes }
  })
}
