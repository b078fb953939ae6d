import { useState } from 'react'
import { CARD_PICTURE_WIDTH, cardFormOf, coverURL } from '../lib/covers.js'
import { displayTitle, initials, tileColor } from '../lib/titles.js'

// A game's picture: the poster, an icon on its own blurred glow, or a tile with the
// name's initials when there is no picture or it fails to load. A picture is asked for as
// soon as it is drawn: the lists draw only what is on the screen or near it, and one
// loaded lazily waits for the page's layout first, which on a phone put the first screen's
// covers a round trip later. `width`: the CSS pixels a card draws it at, from which the
// browser picks the card form or the full picture (at most twice the card form's width,
// said here, whatever its own). A row's small picture is the card form.
export function Cover({ entry, owner, small = false, width = 0 }) {
  const url = coverURL(entry, owner)
  const [failed, setFailed] = useState(null) // the address that failed
  const title = displayTitle(entry)
  if (url && failed !== url) {
    const fail = () => setFailed(url)
    if (entry.cover_icon)
      return (
        <div className="cover icon-cover">
          <img className="icon-glow" src={url} alt="" draggable={false} onError={fail} />
          <img className="icon-front" src={url} alt="" draggable={false} />
        </div>
      )
    const card = cardFormOf(url)
    const sized = width > 0 ? { srcSet: `${card} ${CARD_PICTURE_WIDTH}w, ${url} ${2 * CARD_PICTURE_WIDTH}w`, sizes: `${width}px` } : {}
    return (
      <div className="cover">
        <img src={small ? card : url} {...sized} alt="" draggable={false} onError={fail} />
      </div>
    )
  }
  return (
    <div className={small ? 'cover tile small' : 'cover tile'} style={{ background: tileColor(title) }}>
      <span>{initials(title)}</span>
    </div>
  )
}
