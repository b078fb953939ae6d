import { useCallback, useEffect, useId, useRef, useState } from 'react'
import { api } from '../api/client.js'
import { copiesOf } from '../lib/copies.js'
import { Dialog } from '../shell/Dialog.jsx'
import { MenuButton } from '../shell/MenuButton.jsx'
import { useToast } from '../shell/toasts.jsx'
import { useAct } from '../shell/useAct.js'
import { useOverlayHeight } from '../shell/overlayHeight.js'
import { collectionPath } from './collections.js'
import { selectRange } from './view.js'

// Selection mode of a list of games: which are selected (by gid) and the last one picked,
// from which Shift extends. Escape leaves it, unless a dialog or a menu takes the key;
// leaving from the bar (`bar`) gives the focus to `back`.
export function useSelection(shown, bar, back) {
  const [selecting, setSelecting] = useState(false)
  const [selected, setSelected] = useState(() => new Set())
  const anchor = useRef(null)
  const done = useCallback(() => {
    if (bar.current?.contains(document.activeElement)) back.current?.focus()
    setSelecting(false)
    setSelected(new Set())
    anchor.current = null
  }, [bar, back])
  const pick = useCallback(
    (entry, extend) => {
      const from = anchor.current
      if (extend && from) return setSelected((prev) => selectRange(shown, prev, from, entry.gid))
      anchor.current = entry.gid
      setSelected((prev) => {
        const next = new Set(prev)
        if (!next.delete(entry.gid)) next.add(entry.gid)
        return next
      })
    },
    [shown],
  )
  useEffect(() => {
    if (!selecting) return
    const onKey = (e) => {
      if (e.key === 'Escape' && !e.target.closest?.('[role="dialog"], [role="menu"]')) done()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [selecting, done])
  return {
    selecting,
    selected,
    pick,
    done,
    start: () => setSelecting(true),
    all: () => setSelected(new Set(shown.map((g) => g.gid))),
  }
}

// Asks for the name of a new collection; `onCreate` makes it and says whether it could.
function NewCollectionDialog({ onCreate, onClose }) {
  const [name, setName] = useState('')
  const [busy, setBusy] = useState(false)
  const id = useId()
  return (
    <Dialog title="New collection" onClose={onClose}>
      <form
        className="new-collection"
        onSubmit={async (e) => {
          e.preventDefault()
          setBusy(true)
          if (await onCreate(name)) onClose()
          else setBusy(false)
        }}
      >
        <label htmlFor={id}>Name</label>
        <input id={id} className="input" value={name} maxLength={40} required onChange={(e) => setName(e.target.value)} />
        <button type="submit" className="button primary" disabled={busy || !name.trim()}>
          Create
        </button>
      </form>
    </Dialog>
  )
}

// The flag actions: the button, what it sets and the toast's verb.
const FLAGS = [
  ['Favourite', { favourite: true }, 'Favourited'],
  ['Unfavourite', { favourite: false }, 'Unfavourited'],
  ['Hide', { hidden: true }, 'Hid'],
  ['Show', { hidden: false }, 'Showed'],
]

const plural = (n) => (n === 1 ? '1 game' : `${n} games`)

// The bar of selection mode: how many games are selected and what can be done to all of
// them at once, each action one request, then one reload of the library (whose entries
// name their collections); making a collection also reloads the collections.
export function SelectionBar({ selection, games, manage, collection, barRef }) {
  const toast = useToast()
  const act = useAct(manage.reload)
  const actMaking = useAct(manage.refresh, { always: true })
  const [naming, setNaming] = useState(false)
  useOverlayHeight(barRef, '--selection-bar-height')
  const chosen = games.filter((g) => selection.selected.has(g.gid))
  const gids = chosen.flatMap((g) => copiesOf(g).map((c) => c.gid))
  const none = chosen.length === 0
  const flag = (values, said) =>
    act(async () => {
      await api.patch('/api/library', { gids, ...values })
      toast(`${said} ${plural(chosen.length)}`)
    })
  const change = (c, add, run = act) =>
    run(async () => {
      await api.post(collectionPath(c.id, '/games'), add ? { add: gids } : { remove: gids })
      toast(add ? `Added ${plural(chosen.length)} to ${c.name}` : `Removed ${plural(chosen.length)} from ${c.name}`)
    })
  const create = async (name) => {
    try {
      const made = await api.post('/api/collections', { name })
      await change({ id: made.id, name: name.trim() }, true, actMaking)
      return true
    } catch (err) {
      toast(err.message, true)
      return false
    }
  }
  const collections = manage.collections
  const current = collection === 'all' ? null : collections.find((c) => c.id === collection)
  return (
    <>
      <div ref={barRef} className="selection-bar" role="group" aria-label="Selection">
        <span className="selection-count" aria-live="polite">
          {chosen.length} selected
        </span>
        <button type="button" className="button" onClick={selection.all}>
          Select all
        </button>
        {FLAGS.map(([label, values, said]) => (
          <button key={label} type="button" className="button" disabled={none} onClick={() => flag(values, said)}>
            {label}
          </button>
        ))}
        <MenuButton
          label="Add to collection"
          disabled={none}
          items={[
            ...collections.map((c) => ({ key: c.id, label: c.name, run: () => change(c, true) })),
            { key: 'new', label: 'New collection…', run: () => setNaming(true) },
          ]}
        />
        {current && (
          <button type="button" className="button" disabled={none} onClick={() => change(current, false)}>
            Remove from collection
          </button>
        )}
        <button type="button" className="button primary" onClick={selection.done}>
          Done
        </button>
      </div>
      {naming && <NewCollectionDialog onCreate={create} onClose={() => setNaming(false)} />}
    </>
  )
}
