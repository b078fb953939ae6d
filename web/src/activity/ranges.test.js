import { describe, expect, it } from 'vitest'
import { bars, periodRange } from './ranges.js'

// The tests run with TZ=UTC (vitest.config.js), so local midnights are UTC midnights.
const at = (text) => Date.parse(text) / 1000

describe('periodRange', () => {
  const wednesday = new Date('2026-12-16T15:30:00Z')
  it.each([
    ['week', '2026-12-14T00:00:00Z', '2026-12-21T00:00:00Z'],
    ['month', '2026-12-01T00:00:00Z', '2027-01-01T00:00:00Z'],
    ['year', '2026-01-01T00:00:00Z', '2027-01-01T00:00:00Z'],
  ])('%s runs from its first day to the next period', (period, from, to) => {
    expect(periodRange(period, wednesday)).toEqual({ from: at(from), to: at(to), offset: 0 })
  })
  it('all time is the 400 days up to the end of today', () => {
    const r = periodRange('all', wednesday)
    expect(r.to).toBe(at('2026-12-17T00:00:00Z'))
    expect(r.to - r.from).toBe(400 * 86400)
  })
  it('a week starting on a Sunday goes back to Monday', () => {
    expect(periodRange('week', new Date('2026-12-20T23:00:00Z')).from).toBe(at('2026-12-14T00:00:00Z'))
  })
})

describe('bars', () => {
  const days = (first, minutes) =>
    minutes.map((m, i) => ({ day: new Date(Date.parse(first) + i * 86400000).toISOString().slice(0, 10), minutes: m }))
  it('a week has a bar a day, named by weekday', () => {
    const week = bars('week', days('2026-12-14', [0, 30, 0, 0, 0, 0, 95]))
    expect(week.map((b) => b.label)).toEqual(['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'])
    expect(week[1]).toEqual({ label: 'Tue', name: 'Tue, Dec 15', minutes: 30 })
  })
  it('a month has a bar a day, its axis naming every seventh', () => {
    const month = bars('month', days('2026-02-01', Array(28).fill(1)))
    expect(month).toHaveLength(28)
    expect(month.map((b) => b.label).filter(Boolean)).toEqual(['1', '8', '15', '22'])
    expect(month[27].name).toBe('Sat, Feb 28')
  })
  it('longer periods add up their days by weeks from Monday, the axis naming each month once', () => {
    // Thursday Jan 1 2026: a short first week, then whole ones up to Monday Feb 2.
    const minutes = Array(33).fill(0)
    Object.assign(minutes, { 0: 10, 4: 20, 5: 5, 32: 7 })
    const year = bars('year', days('2026-01-01', minutes))
    expect(year.map((b) => b.minutes)).toEqual([10, 25, 0, 0, 0, 7])
    expect(year.map((b) => b.label)).toEqual(['Jan', '', '', '', '', 'Feb'])
    expect(year[1].name).toBe('Week of Jan 5')
  })
})
