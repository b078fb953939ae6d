// One card for a game owned on several launchers: which entries are copies of one game,
// which copy leads, and what the game as a whole says. Pure functions over library
// entries; grouping runs when the list changes, never per keystroke.
import { displayTitle } from './titles.js'
import { LAUNCHERS, launcherPreference } from './launchers.js'

// Launchers whose entries are joined by title: all but those of Minecraft instances.
const KEYED = new Set(LAUNCHERS.filter((l) => !l.instances).map((l) => l.key))
// "Keep this entry apart from every other."
export const APART = '-'

// The match key of a title: compatibility-decomposed, marks dropped, lower case, the
// ™ ® © signs dropped (first: decomposed, "™" would read "TM"), "&" read as "and", every
// other run of what is not a letter or a digit one space, trimmed. An empty key
// matches nothing.
export function matchKey(title) {
  const text = String(title ?? '')
  let key = keys.get(text)
  if (key === undefined) {
    // Most titles are plain ASCII, where the long way changes nothing but the time.
    key = ASCII.test(text)
      ? text.toLowerCase().replace(/&/g, ' and ').replace(/[^a-z0-9]+/g, ' ').trim()
      : text
          .replace(/[™®©]/gu, '')
          .normalize('NFKD')
          .replace(/\p{M}/gu, '')
          .toLowerCase()
          .replace(/&/g, ' and ')
          .replace(/[^\p{L}\p{N}]+/gu, ' ')
          .trim()
    // The same titles come back with every reload of the library.
    if (keys.size >= KEYS_KEPT) keys.clear()
    keys.set(text, key)
  }
  return key
}

const keys = new Map()
const KEYS_KEPT = 50000
const ASCII = /^[\x00-\x7f]*$/

// The copy a game of several leads with: installed copies first, then the launcher the
// owner prefers, then the latest played, then the gid.
function leads(order) {
  const rank = (key) => {
    const i = order.indexOf(key)
    return i < 0 ? order.length : i
  }
  return (a, b) =>
    Number(b.installed) - Number(a.installed) ||
    rank(a.source) - rank(b.source) ||
    (b.last_played || 0) - (a.last_played || 0) ||
    (a.gid < b.gid ? -1 : a.gid > b.gid ? 1 : 0)
}

// The entries as games: an entry alone stays as it is; copies of one game become one
// entry with the main copy's title, picture and detail, `copies` (main first) and
// `sources` (every launcher, main's first), the installed copies' size, the latest
// last-played time, the sum of play time, favourite when any copy is and hidden when
// every copy is. The list keeps the order of each game's first entry.
export function groupCopies(entries, order = launcherPreference()) {
  const n = entries.length
  // Union-find over the entries' places; a set's root is its first entry.
  const parent = new Int32Array(n)
  for (let i = 0; i < n; i++) parent[i] = i
  const find = (i) => {
    while (parent[i] !== i) i = parent[i] = parent[parent[i]]
    return i
  }
  const join = (a, b) => {
    const ra = find(a)
    const rb = find(b)
    if (ra < rb) parent[rb] = ra
    else if (rb < ra) parent[ra] = rb
  }

  // By key: equal keys on at least two launchers make one game. The entries of a key are
  // chained through `previous`, newest first, from `lastOfKey`.
  const lastOfKey = new Map()
  const previous = new Int32Array(n).fill(-1)
  for (let i = 0; i < n; i++) {
    const e = entries[i]
    if (e.same_as === APART || !KEYED.has(e.source)) continue
    const key = matchKey(displayTitle(e))
    if (!key) continue
    const last = lastOfKey.get(key)
    if (last !== undefined) previous[i] = last
    lastOfKey.set(key, i)
  }
  for (const last of lastOfKey.values()) {
    if (previous[last] < 0) continue
    let mixed = false
    for (let i = previous[last]; i >= 0 && !mixed; i = previous[i]) mixed = entries[i].source !== entries[last].source
    if (mixed) for (let i = previous[last]; i >= 0; i = previous[i]) join(last, i)
  }
  // By the owner's word; a gid that left the library counts as no word. The places by
  // gid are looked up only when someone has given a word: most libraries have none.
  let at = null
  for (let i = 0; i < n; i++) {
    const word = entries[i].same_as
    if (!word || word === APART) continue
    at ??= new Map(entries.map((e, place) => [e.gid, place]))
    const j = at.get(word)
    if (j !== undefined && entries[j].same_as !== APART) join(i, j)
  }

  // Entries alone stay as they are, in place; a game of several takes its first entry's.
  const rootOf = new Int32Array(n)
  const size = new Int32Array(n)
  for (let i = 0; i < n; i++) size[(rootOf[i] = find(i))]++
  const out = []
  const games = new Map() // root -> [its place in out, its copies]
  for (let i = 0; i < n; i++) {
    const root = rootOf[i]
    if (size[root] === 1) out.push(entries[i])
    else if (root === i) games.set(root, [out.push(null) - 1, [entries[i]]])
    else games.get(root)[1].push(entries[i])
  }
  const first = leads(order)
  for (const [place, copies] of games.values()) out[place] = merge(copies.sort(first))
  return out
}

// A game of several copies, main copy first: filled in place (a spread of every
// entry's members costs more than all the rest of the grouping).
function merge(copies) {
  const game = Object.assign({}, copies[0])
  game.copies = copies
  game.sources = [...new Set(copies.map((c) => c.source))]
  game.installed = Boolean(copies[0].installed) // installed copies lead
  game.size_bytes = 0
  game.last_played = 0
  game.playtime_min = 0
  game.favourite = false
  game.hidden = true
  for (const c of copies) {
    if (c.installed) game.size_bytes += c.size_bytes || 0
    game.last_played = Math.max(game.last_played, c.last_played || 0)
    game.playtime_min += c.playtime_min || 0
    game.favourite ||= Boolean(c.favourite)
    game.hidden &&= Boolean(c.hidden)
  }
  return game
}

// The launchers of a game or entry.
export const sourcesOf = (entry) => entry.sources ?? [entry.source]
// The entries of a game or entry.
export const copiesOf = (entry) => entry.copies ?? [entry]

// Whether the viewer has a game of someone else's: an entry of the same gid or match key.
export function haveTest(own) {
  const gids = new Set(own.map((e) => e.gid))
  const keys = new Set(own.map((e) => matchKey(displayTitle(e))).filter(Boolean))
  return (entry) => copiesOf(entry).some((c) => gids.has(c.gid) || keys.has(matchKey(displayTitle(c))))
}
