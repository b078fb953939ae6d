import { describe, expect, it } from 'vitest'
import { DEFAULT_SETTINGS } from '../appearance/settings.js'
import { groupCopies } from '../lib/copies.js'
import {
  collectionCounts,
  countedGames,
  filterGames,
  launcherCounts,
  metaItems,
  pickSurprise,
  selectRange,
  sortGames,
  statistics,
  statisticsLine,
} from './view.js'

const NOW = 1_700_000_000
const game = (gid, values = {}) => ({
  gid,
  source: 'steam',
  title: gid,
  custom_title: '',
  installed: true,
  size_bytes: 0,
  last_played: 0,
  playtime_min: 0,
  detail: '',
  favourite: false,
  hidden: false,
  ...values,
})
const view = (values = {}) => ({ q: '', source: 'all', favs: false, sort: 'name', ...values })
const titles = (list) => list.map((g) => g.title)

describe('sorting', () => {
  const list = [
    game('a', { title: 'Game 10', last_played: 50, playtime_min: 5, size_bytes: 10, installed: false }),
    game('b', { title: 'game 9', last_played: 50, playtime_min: 90, size_bytes: 30 }),
    game('c', { title: 'Éclair', last_played: 80, size_bytes: 10 }),
    game('d', { title: 'eclair', installed: false }),
    game('e', { title: 'Zed', custom_title: 'Alpha', playtime_min: 90 }),
  ]
  it.each([
    ['name', ['Zed', 'Éclair', 'eclair', 'game 9', 'Game 10']],
    ['recent', ['Éclair', 'game 9', 'Game 10', 'Zed', 'eclair']],
    ['playtime', ['Zed', 'game 9', 'Game 10', 'Éclair', 'eclair']],
    ['size', ['game 9', 'Éclair', 'Game 10', 'Zed', 'eclair']],
    ['installed', ['Zed', 'Éclair', 'game 9', 'eclair', 'Game 10']],
  ])('%s', (sort, want) => expect(titles(sortGames(list, sort))).toEqual(want))

  it('gives the order of one stable sort by the collator, where a rough order by the text differs', () => {
    const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true })
    const names = ['Half-Life 2', 'half life', 'Half_Life', 'HALF-LIFE 2', 'Agent 007', 'agent 7', 'Ägent 8', 'Zoo', '~Tilde', '1 Up', 'Ω', 'z2', 'Z10']
    const many = names.flatMap((t, i) => [game(`g${i}`, { title: t }), game(`h${i}`, { title: t.toUpperCase() })])
    const want = [...many].sort((a, b) => collator.compare(a.title, b.title)).map((g) => g.gid)
    expect(sortGames(many, 'name').map((g) => g.gid)).toEqual(want)
  })

  it('leaves the list it was given as it was', () => {
    const copy = [...list]
    sortGames(list, 'size')
    expect(list).toEqual(copy)
  })
})

describe('filtering and counting', () => {
  const list = [
    game('steam:1', { title: 'Portal', favourite: true, collections: [7] }),
    game('steam:2', { title: 'Hidden One', hidden: true, collections: [7, 8] }),
    game('prism:x', { source: 'prism', title: 'Modded', detail: 'Fabric 1.20.1' }),
    game('epic:y', { source: 'epic', title: 'Fortnite', installed: false }),
    game('newstore:z', { source: 'newstore', title: 'Outside the table', notes: 'Finish the Lighthouse quest' }),
  ]
  const shown = (v, s = {}) => titles(filterGames(list, view(v), { ...DEFAULT_SETTINGS, ...s }))

  it.each([
    ['everything but the hidden', {}, {}, ['Fortnite', 'Modded', 'Outside the table', 'Portal']],
    ['hidden ones too', {}, { showHidden: true }, ['Fortnite', 'Hidden One', 'Modded', 'Outside the table', 'Portal']],
    ['one launcher', { source: 'steam' }, {}, ['Portal']],
    ['favourites', { favs: true }, {}, ['Portal']],
    ['installed only', {}, { hideNotInstalled: true }, ['Modded', 'Outside the table', 'Portal']],
    ['a search by title, any case, trimmed', { q: '  PORT ' }, {}, ['Portal']],
    ['a search by detail', { q: '1.20' }, {}, ['Modded']],
    ['a search for a hidden game', { q: 'hidden' }, {}, []],
    ['a search by a word of the notes', { q: 'lighthouse' }, {}, ['Outside the table']],
    ['a collection', { collection: 7 }, {}, ['Portal']],
    ['a collection with hidden games', { collection: 8 }, { showHidden: true }, ['Hidden One']],
  ])('%s', (_, v, s, want) => expect(shown(v, s)).toEqual(want))

  it('counts hidden games only while they are shown; launchers from the table only', () => {
    expect(countedGames(list, DEFAULT_SETTINGS)).toHaveLength(4)
    expect(countedGames(list, { ...DEFAULT_SETTINGS, showHidden: true })).toHaveLength(5)
    // The chips come from every entry, hidden ones included.
    expect(launcherCounts(list).map((l) => [l.key, l.count])).toEqual([
      ['steam', 2],
      ['epic', 1],
      ['prism', 1],
    ])
  })
})

describe('collections, the random pick and the selection', () => {
  it('counts a game of several copies once in each collection any copy is in', () => {
    const games = groupCopies(
      [
        game('steam:1', { title: 'Hades', collections: [1] }),
        game('epic:1', { source: 'epic', title: 'Hades', collections: [1, 2] }),
        game('steam:2', { title: 'Celeste', collections: [2] }),
      ],
      [],
    )
    expect(games).toHaveLength(2)
    expect(Object.fromEntries(collectionCounts(games))).toEqual({ 1: 1, 2: 2 })
  })

  const list = [game('a', { installed: false }), game('b'), game('c', { installed: false }), game('d')]
  it.each([
    ['the installed ones only, when any is', list, [0, 0.49, 0.5, 0.99], ['b', 'b', 'd', 'd']],
    ['any, when none is installed', [list[0], list[2]], [0, 0.99], ['a', 'c']],
    ['the one game a filter shows', [list[2]], [0.7], ['c']],
  ])('picks %s', (_, shown, draws, want) => {
    expect(draws.map((r) => pickSurprise(shown, () => r).gid)).toEqual(want)
  })
  it('picks nothing from nothing', () => expect(pickSurprise([])).toBeNull())

  it.each([
    ['from the last one picked, down', new Set(['b']), 'b', 'd', ['b', 'c', 'd']],
    ['from the last one picked, up', new Set(['d']), 'd', 'a', ['a', 'b', 'c', 'd']],
    ['keeping what was picked elsewhere', new Set(['a', 'zz']), 'c', 'd', ['a', 'c', 'd', 'zz']],
    ['alone, with no last pick in the list', new Set(), 'gone', 'c', ['c']],
  ])('extends a selection %s', (_, selected, anchor, gid, want) => {
    expect([...selectRange(list, selected, anchor, gid)].sort()).toEqual(want)
  })
})

describe('statistics', () => {
  it('sums installed sizes, keeps four launchers in table order, and ages the latest play', () => {
    const list = ['custom', 'minecraft', 'roblox', 'curseforge', 'prism', 'steam', 'steam'].map((source, i) =>
      game(`${source}:${i}`, { source, size_bytes: 1e9, installed: i !== 0, last_played: i === 3 ? NOW - 7200 : 0 }),
    )
    expect(statistics(list, NOW)).toEqual([
      ['7', 'Games in library'],
      ['6.00 GB', 'Installed size'],
      ['2 / 1 / 1 / 1', 'Steam / Prism / CurseForge / Roblox'],
      ['2h ago', 'Last played'],
    ])
    expect(statistics([], NOW)).toEqual([
      ['0', 'Games in library'],
      ['0 GB', 'Installed size'],
      ['0', 'Launchers'],
      ['—', 'Last played'],
    ])
  })

  it.each([
    [[['7'], ['6.00 GB'], ['2 / 1', 'Steam / Prism'], ['2h ago']], '7 games · 6.00 GB installed · played 2h ago · Steam 2, Prism 1'],
    [[['1'], ['0 GB'], ['1', 'Custom'], ['—']], '1 game · 0 GB installed · never played · Custom 1'],
    [[['0'], ['0 GB'], ['0', 'Launchers'], ['—']], '0 games · 0 GB installed · never played'],
  ])('reads as one line on a phone: %j', (tiles, line) => expect(statisticsLine(tiles)).toBe(line))
})

describe('meta items', () => {
  it.each([
    ['an installed game of mine', game('s', { size_bytes: 2.5e9 }), 'me', ['2.50 GB', 'Never played']],
    ['the same game of a friend', game('s', { size_bytes: 2.5e9 }), 'friend', ['Never played']],
    ['an installed game of size 0', game('s'), 'me', ['Never played']],
    ['a game not installed', game('s', { installed: false, size_bytes: 5 }), 'me', ['Not installed', 'Never played']],
    ['a Prism instance', game('p', { source: 'prism', installed: false, detail: 'Fabric 1.20.1' }), 'me', ['Fabric 1.20.1', 'Never played']],
    ['a Modrinth profile without detail', game('m', { source: 'modrinth', size_bytes: 9e9 }), 'me', ['Never played']],
    ['a played game', game('s', { last_played: NOW - 30 }), 'friend', ['Played just now']],
    ['a game being played: its mark stands in place of the played text', game('s', { size_bytes: 2.5e9, last_played: NOW - 30 }), 'me', ['2.50 GB'], true],
  ])('%s', (_, entry, owner, want, playing = false) => expect(metaItems(entry, owner, NOW, playing)).toEqual(want))
})
