// Names of games and people as the page draws them: the display title, initials for
// tiles and logos, and the hash that picks a tile's shade.

// The owner's name for a game when there is one, else the scanned title.
export const displayTitle = (entry) => entry.custom_title || entry.title || ''

// What a game is called where it must be called something (a control's name, a dialog's
// title): a game found only in a launcher's play history may have no title at all.
export const nameOf = (entry) => displayTitle(entry) || 'Untitled game'

export function initials(text) {
  const words = String(text ?? '')
    .replace(/(\p{Ll})(\p{Lu})/gu, '$1 $2')
    .replace(/[^\p{L}\p{N}\s]/gu, ' ')
    .split(/\s+/)
    .filter(Boolean)
  if (words.length === 0) return '?'
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase()
  return (words[0][0] + words[1][0]).toUpperCase()
}

// Over UTF-16 code units, as a 32-bit unsigned running hash; 0 to 359.
export function titleHash(text) {
  let h = 0
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0
  return h % 360
}

// The tile behind a game without a picture: one of six dark shades.
export const tileColor = (title) => `hsl(215 8% ${13 + 3 * (titleHash(title) % 6)}%)`
