// The width of the server's card form of a picture (an address with size=card): WebP,
// made for the library's cards when the picture is wider.
export const CARD_PICTURE_WIDTH = 360
export const cardFormOf = (url) => `${url}${url.includes('?') ? '&' : '?'}size=card`

// Where a game's picture comes from, by whose list it is in: the signed-in user's or a
// friend's ({kind: 'me' | 'friend', id}) or a shared page's ({kind: 'share', token}).
export function coverURL(entry, owner) {
  const cover = entry.cover || ''
  if (cover.startsWith('img:')) {
    const version = cover.slice(4)
    const gid = encodeURIComponent(entry.gid)
    if (owner?.kind === 'share') return `/api/shared/${encodeURIComponent(owner.token)}/covers/${gid}?v=${version}`
    return `/api/covers/${owner?.id}/${gid}?v=${version}`
  }
  if (cover.startsWith('steam:')) return `/api/steam-cover/${cover.slice(6)}`
  // A picture of its own first; else the Steam app the server found by its title, or the
  // owner chose.
  if (entry.steam_art) return steamArtURL(entry.steam_art)
  return null
}

export const steamArtURL = (appId) => `/api/steam-cover/${encodeURIComponent(appId)}`
