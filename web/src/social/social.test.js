import { describe, expect, it } from 'vitest'
import { facts } from '../detail/DetailDialog.jsx'
import { shareLink } from './ShareDialog.jsx'

describe('share links', () => {
  it.each([
    ['https://tarnek.example', 'https://tarnek.example/s/abcdefghij'],
    ['https://tarnek.example/', 'https://tarnek.example/s/abcdefghij'],
    ['https://tarnek.example/base/', 'https://tarnek.example/base/s/abcdefghij'],
    ['', '/s/abcdefghij'],
  ])('on %j', (base, link) => expect(shareLink(base, 'abcdefghij')).toBe(link))
})

describe('the facts of a game', () => {
  const NOW = 1_700_000_000
  const entry = { source: 'prism', installed: true, size_bytes: 2e9, last_played: NOW - 7200, playtime_min: 90 }
  it.each([
    [
      'an own installed game',
      entry,
      true,
      [['Status', 'Installed'], ['Size', '2.00 GB'], ['Last played', '2h ago'], ['Play time', '1.5 h'], ['From', 'Prism']],
    ],
    ['a friend’s game', entry, false, [['Status', 'Installed'], ['Last played', '2h ago'], ['Play time', '1.5 h'], ['From', 'Prism']]],
    [
      'a game not installed, never played',
      { ...entry, installed: false, last_played: 0, playtime_min: 0 },
      true,
      [['Status', 'Not installed'], ['Last played', 'Never played'], ['From', 'Prism']],
    ],
    ['an installed game of size 0', { ...entry, size_bytes: 0, playtime_min: 0 }, true, [['Status', 'Installed'], ['Last played', '2h ago'], ['From', 'Prism']]],
  ])('%s', (_, e, own, want) => expect(facts(e, own, NOW)).toEqual(want))
})
