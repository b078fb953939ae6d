import { useEffect, useRef, useState } from 'react'
import { ArrowDown, ArrowUp, Pencil, Trash2 } from 'lucide-react'
import { api } from '../api/client.js'
import { collectionPath } from '../library/collections.js'
import { Section, SwitchRow } from '../shell/controls.jsx'
import { useToast } from '../shell/toasts.jsx'
import { useAct } from '../shell/useAct.js'
import { SortSelect } from '../library/SortSelect.jsx'
import { launcherLabel } from '../lib/launchers.js'

// The launchers whose copy of a game leads, first to last, each movable up and down.
function LauncherOrder({ order, onChange }) {
  const move = (i, by) => {
    const next = [...order]
    ;[next[i], next[i + by]] = [next[i + by], next[i]]
    onChange(next)
  }
  return (
    <ol className="launcher-order">
      {order.map((key, i) => (
        <li key={key}>
          <span>{launcherLabel(key)}</span>
          <button
            type="button"
            className="icon-button small"
            aria-label={`Move ${launcherLabel(key)} up`}
            disabled={i === 0}
            onClick={() => move(i, -1)}
          >
            <ArrowUp size={14} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="icon-button small"
            aria-label={`Move ${launcherLabel(key)} down`}
            disabled={i === order.length - 1}
            onClick={() => move(i, 1)}
          >
            <ArrowDown size={14} aria-hidden="true" />
          </button>
        </li>
      ))}
    </ol>
  )
}

// The owner's collections: each can be renamed or deleted (its games stay), and a new
// one made. Each change is one request, then the list and the library are asked again.
function Collections({ collections, refresh }) {
  const toast = useToast()
  const act = useAct(refresh)
  const [renaming, setRenaming] = useState(null) // the id whose new name is being written
  const [name, setName] = useState('')
  const [fresh, setFresh] = useState('')
  const [focusOn, setFocusOn] = useState(null) // a control to take the focus once drawn
  const list = useRef(null)
  const newName = useRef(null)
  useEffect(() => {
    if (focusOn === 'new') newName.current?.focus()
    else if (focusOn) list.current?.querySelector(`[data-rename="${focusOn}"]`)?.focus()
    setFocusOn(null)
  }, [focusOn])
  const stopRenaming = (id) => {
    setRenaming(null)
    setFocusOn(id)
  }
  const rename = (c) =>
    act(async () => {
      await api.patch(collectionPath(c.id), { name })
      stopRenaming(c.id)
    })
  const remove = (c) =>
    act(async () => {
      await api.del(collectionPath(c.id))
      toast(`Deleted ${c.name}`)
      setFocusOn('new')
    })
  const create = () =>
    act(async () => {
      await api.post('/api/collections', { name: fresh })
      setFresh('')
    })
  const submit = (run) => (e) => {
    e.preventDefault()
    run()
  }
  return (
    <>
      {collections.length > 0 && (
        <ul className="collection-list" ref={list}>
          {collections.map((c) =>
            renaming === c.id ? (
              <li key={c.id}>
                <form className="collection-rename" onSubmit={submit(() => rename(c))}>
                  <input
                    className="input"
                    aria-label={`New name for ${c.name}`}
                    value={name}
                    maxLength={40}
                    autoFocus
                    onChange={(e) => setName(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key !== 'Escape') return
                      e.stopPropagation()
                      stopRenaming(c.id)
                    }}
                  />
                  <button type="submit" className="button primary small" disabled={!name.trim()}>
                    Save
                  </button>
                  <button type="button" className="button small" onClick={() => stopRenaming(c.id)}>
                    Cancel
                  </button>
                </form>
              </li>
            ) : (
              <li key={c.id}>
                <span>{c.name}</span>
                <button
                  type="button"
                  className="icon-button small"
                  data-rename={c.id}
                  aria-label={`Rename ${c.name}`}
                  title="Rename"
                  onClick={() => {
                    setName(c.name)
                    setRenaming(c.id)
                  }}
                >
                  <Pencil size={14} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  className="icon-button small"
                  aria-label={`Delete ${c.name}`}
                  title="Delete"
                  onClick={() => remove(c)}
                >
                  <Trash2 size={14} aria-hidden="true" />
                </button>
              </li>
            ),
          )}
        </ul>
      )}
      <form className="collection-new" onSubmit={submit(create)}>
        <input
          ref={newName}
          className="input"
          aria-label="Name of the new collection"
          placeholder="Co-op, Backlog, With the kids..."
          value={fresh}
          maxLength={40}
          onChange={(e) => setFresh(e.target.value)}
        />
        <button type="submit" className="button" disabled={!fresh.trim()}>
          New collection
        </button>
      </form>
    </>
  )
}

export function LibraryTab({ inApp, settings: s, change, manage }) {
  const row = (key, label, hint) => (
    <SwitchRow key={key} label={label} hint={hint} checked={s[key]} onChange={(on) => change({ [key]: on })} />
  )
  return (
    <>
      <Section label="Show">
        {row('showStats', 'Stats at the top')}
        {row('showBadges', 'Launcher badges')}
        {row('badgeColors', 'Launcher colours', 'Coloured badges and dots per launcher')}
        {row('showTitles', 'Game names')}
        {row('showMeta', 'Size and last played')}
        {inApp && row('hoverPlay', 'Play button on hover')}
        {row('hideNotInstalled', 'Only installed games')}
        {row('showHidden', 'Hidden games', 'Games you hid stay hidden from friends')}
        {row('mergeCopies', 'One card per game', 'Show a game you have on several launchers as one card')}
      </Section>
      <Section label="Preferred launchers" hint="A game on several launchers plays from the first of them that has it installed">
        <LauncherOrder order={s.launcherOrder} onChange={(launcherOrder) => change({ launcherOrder })} />
      </Section>
      {manage && (
        <Section label="Collections" hint="Deleting a collection keeps its games">
          <Collections collections={manage.collections} refresh={manage.refresh} />
        </Section>
      )}
      <Section label="Sort by default">
        <SortSelect label="Sort by default" className="input select" value={s.sort} onChange={(sort) => change({ sort })} />
      </Section>
    </>
  )
}
