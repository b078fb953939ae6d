import { useEffect, useId, useRef, useState } from 'react'
import { ImageOff, Images, Search } from 'lucide-react'
import { api } from '../api/client.js'
import { displayTitle } from '../lib/titles.js'
import { Cover } from '../shell/Cover.jsx'

// The width a choice's picture is drawn at, for the card form.
const CHOICE_WIDTH = 120

// "Find a picture": the Steam pictures of the names closest to the game's (or to what
// the owner searches for), each a button that makes it the game's picture; and, while
// the game shows a Steam picture, one that wants none. `path` is the game's address,
// `choose(appId or null)` sends the choice and says whether it was taken.
export function ArtPicker({ entry, path, choose }) {
  const [open, setOpen] = useState(false)
  const [q, setQ] = useState(() => displayTitle(entry))
  const [found, setFound] = useState({ state: 'idle', items: [], message: '' })
  const opener = useRef(null)
  const field = useRef(null)
  const gridId = useId()
  const asked = useRef(0)

  const search = (text) => {
    const mine = ++asked.current
    setFound((f) => ({ ...f, state: 'looking', message: '' }))
    const query = text === undefined ? '' : `?q=${encodeURIComponent(text)}`
    api
      .get(`${path}/art${query}`)
      .then((r) => mine === asked.current && setFound({ state: 'done', items: r?.items ?? [], message: '' }))
      .catch((err) => mine === asked.current && setFound({ state: 'failed', items: [], message: err.message }))
  }
  // The field takes the focus when the picker opens; the button that opened it, when it closes.
  const wasOpen = useRef(false)
  useEffect(() => {
    if (open) field.current?.focus()
    else if (wasOpen.current) opener.current?.focus()
    wasOpen.current = open
  }, [open])
  const close = () => {
    setOpen(false)
    asked.current++
  }
  const pick = async (appId) => {
    if (await choose(appId)) close()
  }

  if (!open)
    return (
      <button
        ref={opener}
        type="button"
        className="button"
        aria-expanded={false}
        onClick={() => {
          setOpen(true)
          search()
        }}
      >
        <Images size={16} aria-hidden="true" />
        Find a picture
      </button>
    )

  const status =
    found.state === 'looking'
      ? 'Looking for pictures...'
      : found.state === 'failed'
        ? found.message
        : found.state === 'done' && found.items.length === 0
          ? 'No pictures found. Try another name.'
          : found.state === 'done'
            ? `${found.items.length} ${found.items.length === 1 ? 'picture' : 'pictures'} found`
            : ''
  return (
    <section className="art-picker" aria-labelledby={`${gridId}-title`}>
      <div className="art-picker-head">
        <h3 className="section-label" id={`${gridId}-title`}>
          Find a picture
        </h3>
        <button type="button" className="button small" onClick={close}>
          Done
        </button>
      </div>
      <form
        className="rename"
        role="search"
        onSubmit={(e) => {
          e.preventDefault()
          search(q)
        }}
      >
        <input
          ref={field}
          className="input"
          type="search"
          maxLength={120}
          aria-label="Name to look for"
          value={q}
          onChange={(e) => setQ(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation()
              close()
            }
          }}
        />
        <button type="submit" className="button">
          <Search size={16} aria-hidden="true" />
          Search
        </button>
      </form>
      <p className={found.state === 'failed' ? 'hint bad' : 'hint'} role="status">
        {status}
      </p>
      {found.items.length > 0 && (
        <ul className="art-choices" id={gridId} aria-label="Pictures to choose from">
          {found.items.map((item) => (
            <li key={item.app_id}>
              <button
                type="button"
                className="art-choice"
                aria-pressed={entry.steam_art === item.app_id}
                onClick={() => pick(item.app_id)}
              >
                <Cover entry={{ gid: `steam:${item.app_id}`, title: item.name, cover: '', steam_art: item.app_id }} width={CHOICE_WIDTH} />
                <span className="art-choice-name">{item.name}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {entry.steam_art && (
        <button type="button" className="button" onClick={() => pick(null)}>
          <ImageOff size={16} aria-hidden="true" />
          No Steam picture
        </button>
      )}
    </section>
  )
}
