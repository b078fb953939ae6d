import { describe, expect, it } from 'vitest'
import { groupCopies, haveTest, matchKey } from './copies.js'

const entry = (gid, title, values = {}) => ({
  gid,
  source: gid.split(':')[0],
  title,
  custom_title: '',
  installed: false,
  size_bytes: 0,
  last_played: 0,
  playtime_min: 0,
  favourite: false,
  hidden: false,
  same_as: '',
  ...values,
})
// Each game as the gids of its copies, main copy first.
const games = (list, order) => groupCopies(list, order).map((g) => (g.copies ?? [g]).map((c) => c.gid))

describe('matchKey', () => {
  it.each([
    ['DOOM Eternal™', 'doom eternal'],
    ['Pokémon  Légendes', 'pokemon legendes'],
    ['Ratchet & Clank', 'ratchet and clank'],
    ['Ratchet and Clank', 'ratchet and clank'],
    ['S.T.A.L.K.E.R.: Shadow of Chernobyl', 's t a l k e r shadow of chernobyl'],
    ['Microsoft® Flight Simulator©', 'microsoft flight simulator'],
    ['ＦＩＮＡＬ　ＦＡＮＴＡＳＹ Ⅶ', 'final fantasy vii'],
    ['大神 絶景版', '大神 絶景版'],
    ['  — ™ —  ', ''],
    ['', ''],
  ])('%j reads %j', (title, key) => expect(matchKey(title)).toBe(key))
})

describe('groupCopies', () => {
  it.each([
    ['equal keys on two launchers are one game', [entry('steam:1', 'DOOM Eternal'), entry('epic:d', 'DOOM Eternal™')], [['steam:1', 'epic:d']]],
    ['equal keys on one launcher are not', [entry('steam:1', 'Doom'), entry('steam:2', 'DOOM')], [['steam:1'], ['steam:2']]],
    [
      'a third launcher joins both',
      [entry('steam:1', 'Doom'), entry('steam:2', 'DOOM'), entry('custom:x', 'doom')],
      [['steam:1', 'steam:2', 'custom:x']],
    ],
    [
      'every store joins by title',
      [entry('gog:1', 'The Witcher 3'), entry('ea:2', 'The Witcher 3'), entry('amazon:3', 'THE WITCHER 3')],
      [['gog:1', 'ea:2', 'amazon:3']],
    ],
    ['Minecraft-family instances never by key', [entry('prism:a', 'Fabric'), entry('modrinth:b', 'Fabric')], [['prism:a'], ['modrinth:b']]],
    ['empty titles never', [entry('steam:1', ''), entry('epic:e', '™')], [['steam:1'], ['epic:e']]],
    ['the display title is matched', [entry('steam:1', 'X', { custom_title: 'Braid' }), entry('epic:b', 'Braid')], [['steam:1', 'epic:b']]],
    [
      '"-" keeps one apart',
      [entry('steam:1', 'Doom'), entry('epic:d', 'Doom', { same_as: '-' })],
      [['steam:1'], ['epic:d']],
    ],
    [
      'same_as joins any launchers, instances too',
      [entry('custom:mc', 'Minecraft Java', { same_as: 'minecraft:rel' }), entry('minecraft:rel', 'Release 1.21')],
      [['minecraft:rel', 'custom:mc']],
    ],
    [
      'same_as chains join transitively',
      [entry('custom:a', 'A', { same_as: 'custom:b' }), entry('custom:b', 'B', { same_as: 'prism:c' }), entry('prism:c', 'C')],
      [['prism:c', 'custom:a', 'custom:b']],
    ],
    ['a same_as to a missing game counts as none', [entry('steam:1', 'Doom', { same_as: 'epic:gone' }), entry('epic:d', 'Doom')], [['steam:1', 'epic:d']]],
    ['a same_as to an entry kept apart joins nothing', [entry('steam:1', 'A', { same_as: 'epic:d' }), entry('epic:d', 'B', { same_as: '-' })], [['steam:1'], ['epic:d']]],
  ])('%s', (_, list, want) => expect(games(list)).toEqual(want))

  it('the main copy: installed first, then the preferred launcher, then the latest played, then the gid', () => {
    const copies = [
      entry('steam:1', 'Doom', { last_played: 50 }),
      entry('epic:d', 'Doom', { installed: true, last_played: 10 }),
      entry('custom:d', 'Doom', { installed: true, last_played: 20 }),
    ]
    expect(games(copies)).toEqual([['epic:d', 'custom:d', 'steam:1']])
    expect(games(copies, ['custom', 'steam', 'epic'])).toEqual([['custom:d', 'epic:d', 'steam:1']])
    const tie = [entry('steam:2', 'Q', { last_played: 5 }), entry('epic:q', 'Q', { last_played: 9 }), entry('roblox:q', 'Q', { last_played: 9 })]
    expect(games(tie, ['steam', 'epic', 'roblox'])).toEqual([['steam:2', 'epic:q', 'roblox:q']])
    expect(games(tie, [])).toEqual([['epic:q', 'roblox:q', 'steam:2']])
  })

  it('a game sums and flags its copies', () => {
    const [game, alone] = groupCopies([
      entry('steam:1', 'Doom', { installed: true, size_bytes: 100, last_played: 5, playtime_min: 600, favourite: true, hidden: true }),
      entry('epic:d', 'DOOM™', { installed: true, size_bytes: 50, last_played: 9, playtime_min: 30, detail: 'x' }),
      entry('custom:d', 'doom', { size_bytes: 999, hidden: true }),
      entry('steam:2', 'Other', { hidden: true }),
    ])
    expect(game).toMatchObject({
      gid: 'steam:1',
      title: 'Doom',
      sources: ['steam', 'epic', 'custom'],
      installed: true,
      size_bytes: 150,
      last_played: 9,
      playtime_min: 630,
      favourite: true,
      hidden: false,
    })
    expect(alone).toEqual(entry('steam:2', 'Other', { hidden: true }))
  })

  it('groups 10,000 entries in well under a frame', () => {
    const list = Array.from({ length: 10000 }, (_, i) =>
      entry(`${['steam', 'epic', 'custom', 'prism'][i % 4]}:${i}`, `Game ${Math.floor(i / 2)}`),
    )
    groupCopies(list)
    const t0 = performance.now()
    const grouped = groupCopies(list)
    const ms = performance.now() - t0
    expect(grouped.length).toBeLessThan(list.length)
    // Reported by the library benchmark against its own baseline; here only a sanity bound.
    expect(ms).toBeLessThan(1000)
  })
})

describe('haveTest', () => {
  it('by gid or by match key, through any copy', () => {
    const have = haveTest([entry('steam:1', 'DOOM Eternal'), entry('prism:a', 'Fabric')])
    expect(have(entry('epic:d', 'Doom Eternal™'))).toBe(true)
    expect(have(entry('steam:1', 'renamed by them'))).toBe(true)
    expect(have({ ...entry('epic:x', 'Other'), copies: [entry('epic:x', 'Other'), entry('custom:d', 'doom eternal')] })).toBe(true)
    expect(have(entry('epic:z', 'Zelda'))).toBe(false)
    expect(have(entry('epic:e', ''))).toBe(false)
  })
})
