// The library's rules as pure functions: which games a view shows, in which order, how
// the header and the statistics count them, and what a card says under its title.
import { formatAge, formatPlayed, formatSize, nowSeconds } from '../lib/format.js'
import { LAUNCHERS } from '../lib/launchers.js'
import { copiesOf, groupCopies, sourcesOf } from '../lib/copies.js'
import { displayTitle } from '../lib/titles.js'

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true })
export const compareNames = (a, b) => collator.compare(displayTitle(a), displayTitle(b))

export const SORTS = [
  { key: 'name', label: 'Name A–Z', compare: () => 0 },
  { key: 'recent', label: 'Recently played', compare: (a, b) => (b.last_played || 0) - (a.last_played || 0) },
  { key: 'playtime', label: 'Most played', compare: (a, b) => (b.playtime_min || 0) - (a.playtime_min || 0) },
  { key: 'size', label: 'Biggest', compare: (a, b) => (b.size_bytes || 0) - (a.size_bytes || 0) },
  { key: 'installed', label: 'Installed first', compare: (a, b) => Number(b.installed) - Number(a.installed) },
]

// A title's rough place among the names: in lower case, each number padded to twelve
// digits. Most titles are in the collator's order by it.
const roughName = (entry) => displayTitle(entry).toLowerCase().replace(/\d+/g, (n) => n.padStart(12, '0'))
const byPlace = (a, b) => a.at - b.at

// A sorted copy; the name breaks ties, and equal names keep their order (the sort is stable).
// Comparing by the collator is most of the time of a sort: a first sort by the rough name
// leaves the list in or near the collator's order, where the sort by the collator finds
// long runs already sorted and compares each game with few others. The place in the list
// breaks every tie of both, so the outcome is the same as one stable sort by the collator.
export function sortGames(list, sort) {
  const order = (SORTS.find((s) => s.key === sort) ?? SORTS[0]).compare
  const items = list.map((game, at) => ({ game, at, rough: roughName(game) }))
  items.sort((a, b) => order(a.game, b.game) || (a.rough < b.rough ? -1 : a.rough > b.rough ? 1 : byPlace(a, b)))
  items.sort((a, b) => order(a.game, b.game) || compareNames(a.game, b.game) || byPlace(a, b))
  return items.map((item) => item.game)
}

// The list's games: with the owner's setting, the copies of a game as one.
export const gamesOf = (entries, settings) =>
  settings.mergeCopies ? groupCopies(entries, settings.launcherOrder) : entries

// Hidden games count only while the user shows them: the header and the statistics.
export const countedGames = (list, settings) => list.filter((g) => settings.showHidden || !g.hidden)

// Whether one of the game's copies is in the owner's collection `id`.
export const inCollection = (g, id) => copiesOf(g).some((c) => c.collections?.includes(id))

// The entries of the list area that pass the view's filter, in the list's order.
export function keepGames(list, view, settings) {
  const q = view.q.trim().toLowerCase()
  const collection = view.collection ?? 'all'
  return list.filter(
    (g) =>
      (settings.showHidden || !g.hidden) &&
      (view.source === 'all' || sourcesOf(g).includes(view.source)) &&
      (collection === 'all' || inCollection(g, collection)) &&
      (!view.favs || g.favourite) &&
      (!settings.hideNotInstalled || g.installed) &&
      (!q ||
        displayTitle(g).toLowerCase().includes(q) ||
        (g.detail || '').toLowerCase().includes(q) ||
        copiesOf(g).some((c) => (c.notes || '').toLowerCase().includes(q))),
  )
}

// The number of games in each collection, by id.
export function collectionCounts(list) {
  const counts = new Map()
  for (const g of list) {
    const ids = new Set(copiesOf(g).flatMap((c) => c.collections ?? []))
    for (const id of ids) counts.set(id, (counts.get(id) ?? 0) + 1)
  }
  return counts
}

// A game of those shown, each as likely as the next: an installed one when any is.
export function pickSurprise(shown, random = Math.random) {
  const installed = shown.filter((g) => g.installed)
  const pool = installed.length ? installed : shown
  return pool.length ? pool[Math.floor(random() * pool.length)] : null
}

// The selection after a Shift-click on `gid`: every game from the last one picked
// (`anchor`) to it joins the selection; with no anchor in the list, `gid` alone does.
export function selectRange(list, selected, anchor, gid) {
  const to = list.findIndex((g) => g.gid === gid)
  const from = list.findIndex((g) => g.gid === anchor)
  const next = new Set(selected)
  if (to < 0) return next
  const [a, b] = from < 0 ? [to, to] : [Math.min(from, to), Math.max(from, to)]
  for (let i = a; i <= b; i++) next.add(list[i].gid)
  return next
}

// The whole filter of the list area, sorted.
export const filterGames = (list, view, settings) => sortGames(keepGames(list, view, settings), view.sort)

// The launchers of the table that have games in the list, in table order, with counts;
// a game of several launchers counts under each.
export function launcherCounts(list) {
  const counts = new Map()
  for (const g of list) for (const source of sourcesOf(g)) counts.set(source, (counts.get(source) ?? 0) + 1)
  return LAUNCHERS.filter((l) => counts.has(l.key)).map((l) => ({ ...l, count: counts.get(l.key) }))
}

// The four statistics tiles: [value, caption].
export function statistics(list, now = nowSeconds()) {
  const installed = list.filter((g) => g.installed).reduce((sum, g) => sum + (g.size_bytes || 0), 0)
  const launchers = launcherCounts(list).slice(0, 4)
  const latest = list.reduce((max, g) => Math.max(max, g.last_played || 0), 0)
  return [
    [String(list.length), 'Games in library'],
    [formatSize(installed), 'Installed size'],
    launchers.length
      ? [launchers.map((l) => l.count).join(' / '), launchers.map((l) => l.label).join(' / ')]
      : ['0', 'Launchers'],
    [formatAge(latest, now), 'Last played'],
  ]
}

// The four figures as one line of text, for a phone: "7 games · 6.00 GB installed ·
// played 2h ago · Steam 2, Prism 1, CurseForge 1, Roblox 1".
export function statisticsLine([[games], [size], [counts, labels], [age]]) {
  const parts = [`${games} ${games === '1' ? 'game' : 'games'}`, `${size} installed`, age === '—' ? 'never played' : `played ${age}`]
  if (labels !== 'Launchers') {
    const n = counts.split(' / ')
    parts.push(labels.split(' / ').map((label, i) => `${label} ${n[i]}`).join(', '))
  }
  return parts.join(' · ')
}

const DETAIL_SOURCES = new Set(['modrinth', 'prism', 'curseforge'])

// What a card or row says under the title, item by item.
export function metaItems(entry, ownerKind, now = nowSeconds(), playing = false) {
  const items = []
  if (DETAIL_SOURCES.has(entry.source)) {
    if (entry.detail) items.push(entry.detail)
  } else if (!entry.installed) {
    items.push('Not installed')
  } else if (ownerKind === 'me' && entry.size_bytes) {
    items.push(formatSize(entry.size_bytes))
  }
  // A game being played shows its "Playing" mark in place of when it was played.
  if (!playing) items.push(formatPlayed(entry.last_played, now))
  return items
}
