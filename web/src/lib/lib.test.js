import { describe, expect, it } from 'vitest'
import { coverURL } from './covers.js'
import { formatAge, formatDate, formatPlayed, formatPlaytime, formatSize } from './format.js'
import { launcherColor, launcherLabel, launcherOrder } from './launchers.js'
import { sharedToken } from './route.js'
import { displayTitle, initials, titleHash, tileColor } from './titles.js'

const NOW = 1_700_000_000

describe('formatting', () => {
  it.each([
    [0, '0 GB'],
    [undefined, '0 GB'],
    [400_000, '1 MB'],
    [2_600_000, '3 MB'],
    [999_000_000, '999 MB'],
    [1_500_000_000, '1.50 GB'],
    [12_345_000_000, '12.3 GB'],
    [150_000_000_000, '150 GB'],
  ])('size of %s bytes is %s', (bytes, text) => expect(formatSize(bytes)).toBe(text))

  it.each([
    [0, 'Never played'],
    [59, 'Played just now'],
    [60, 'Played 1 min ago'],
    [3599, 'Played 59 min ago'],
    [3600, 'Played 1h ago'],
    [36 * 3600, 'Played yesterday'],
    [2 * 86400, 'Played 2 days ago'],
    [29 * 86400, 'Played 29 days ago'],
    [30 * 86400, `Played ${formatDate(NOW - 30 * 86400)}`],
  ])('played %s seconds ago reads %s', (ago, text) => expect(formatPlayed(ago ? NOW - ago : 0, NOW)).toBe(text))

  it.each([
    [0, '—'],
    [10, '1m ago'],
    [125, '2m ago'],
    [7200, '2h ago'],
    [3 * 86400, '3d ago'],
    [40 * 86400, formatDate(NOW - 40 * 86400)],
  ])('short age of %s seconds is %s', (ago, text) => expect(formatAge(ago ? NOW - ago : 0, NOW)).toBe(text))

  it('writes dates in US English', () => {
    expect(formatDate(Date.UTC(2024, 2, 5, 12) / 1000)).toBe('Mar 5, 2024')
  })

  it.each([
    [0, ''],
    [45, '45 min played'],
    [90, '1.5 h played'],
    [599, '10.0 h played'],
    [600, '10 h played'],
    [6000, '100 h played'],
  ])('%s minutes read %s', (m, text) => expect(formatPlaytime(m)).toBe(text))
})

describe('titles', () => {
  it.each([
    ['Tarnek Launcher', 'TL'],
    ['HalfLife', 'HL'],
    ['minecraft', 'MI'],
    ['2048', '20'],
    ['', '?'],
    ['   ', '?'],
    ['!!!', '?'],
    ['S.T.A.L.K.E.R.', 'ST'],
    ["Baldur's Gate 3", 'BS'],
    ['élan vital', 'ÉV'],
  ])('initials of %j are %s', (text, want) => expect(initials(text)).toBe(want))

  it('hashes UTF-16 code units as an unsigned 32-bit value', () => {
    expect(titleHash('')).toBe(0)
    expect(titleHash('a')).toBe(97)
    // 31 * 97 + 98 = 3105
    expect(titleHash('ab')).toBe(3105 % 360)
    // Long texts wrap around 2^32 instead of losing precision.
    const long = 'The Elder Scrolls V: Skyrim Special Edition'
    let h = 0n
    for (const c of long) h = (h * 31n + BigInt(c.charCodeAt(0))) % 2n ** 32n
    expect(titleHash(long)).toBe(Number(h % 360n))
    expect(tileColor(long)).toMatch(/^hsl\(215 8% (13|16|19|22|25|28)%\)$/)
  })

  it('shows the owner’s name before the scanned one', () => {
    expect(displayTitle({ title: 'Portal', custom_title: '' })).toBe('Portal')
    expect(displayTitle({ title: 'Portal', custom_title: 'Mine' })).toBe('Mine')
  })
})

describe('launchers', () => {
  it('labels known keys and shows unknown ones as they are', () => {
    expect(launcherLabel('curseforge')).toBe('CurseForge')
    expect(launcherColor('steam')).toBe('#66c0f4')
    expect(launcherLabel('battlenet')).toBe('Battle.net')
    expect(launcherLabel('newstore')).toBe('newstore')
    expect(launcherColor('newstore')).toBeNull()
    expect(['roblox', 'newstore', 'gog', 'steam', 'prism'].sort((a, b) => launcherOrder(a) - launcherOrder(b))).toEqual([
      'steam',
      'prism',
      'roblox',
      'gog',
      'newstore',
    ])
  })
})

describe('cover addresses', () => {
  const entry = (cover) => ({ gid: 'custom:a b/c', cover })
  it.each([
    [entry('img:7'), { kind: 'me', id: 12 }, '/api/covers/12/custom%3Aa%20b%2Fc?v=7'],
    [entry('img:7'), { kind: 'friend', id: 30 }, '/api/covers/30/custom%3Aa%20b%2Fc?v=7'],
    [entry('img:7'), { kind: 'share', token: 'abc_DEF-123' }, '/api/shared/abc_DEF-123/covers/custom%3Aa%20b%2Fc?v=7'],
    [entry('steam:440'), { kind: 'me', id: 1 }, '/api/steam-cover/440'],
    [entry(''), { kind: 'me', id: 1 }, null],
    [entry('http://elsewhere/x.png'), { kind: 'me', id: 1 }, null],
    // A picture found on Steam by the title, or chosen, where there would be a tile.
    [{ ...entry(''), steam_art: '1517290' }, { kind: 'share', token: 'abc_DEF-123' }, '/api/steam-cover/1517290'],
    [{ ...entry('img:7'), steam_art: '1517290' }, { kind: 'me', id: 12 }, '/api/covers/12/custom%3Aa%20b%2Fc?v=7'],
    [{ ...entry(''), steam_art: '' }, { kind: 'me', id: 1 }, null],
  ])('%j for %j', (e, owner, url) => expect(coverURL(e, owner)).toBe(url))
})

describe('router', () => {
  it.each([
    ['/s/abcdefghij', 'abcdefghij'],
    [`/s/${'x'.repeat(64)}`, 'x'.repeat(64)],
    ['/s/ab_CD-12345', 'ab_CD-12345'],
    ['/s/abc', null],
    [`/s/${'x'.repeat(65)}`, null],
    ['/s/abcdefghij/', null],
    ['/s/abcdefg.hij', null],
    ['/app', null],
    ['/', null],
  ])('%s gives %s', (path, token) => expect(sharedToken(path)).toBe(token))
})
