import { useContext, useEffect, useRef, useState } from 'react'
import { Download, Eye, EyeOff, FolderOpen, ImagePlus, Pencil, Play, RotateCcw, Star, Trash } from 'lucide-react'
import { SessionList } from '../activity/SessionList.jsx'
import { api } from '../api/client.js'
import { Badge } from '../library/Badge.jsx'
import { APART, copiesOf, sourcesOf } from '../lib/copies.js'
import { ArtPicker } from './ArtPicker.jsx'
import { CopyList, SameGamePicker } from './Copies.jsx'
import { PlayingMark } from '../library/Card.jsx'
import { formatPlayed, formatPlaytime, formatSize, nowSeconds } from '../lib/format.js'
import { launcherLabel } from '../lib/launchers.js'
import { displayTitle, nameOf } from '../lib/titles.js'
import { ImagePicker } from '../shell/controls.jsx'
import { Cover } from '../shell/Cover.jsx'
import { Dialog } from '../shell/Dialog.jsx'
import { PlayingContext } from '../shell/playing.js'
import { useToast } from '../shell/toasts.jsx'
import { useAct } from '../shell/useAct.js'
import './detail.css'

const NO_FOLDER = new Set(['roblox', 'minecraft'])

// The facts of a game as term and value pairs, by the rules of what is shown when.
export function facts(entry, own, now) {
  const rows = [['Status', entry.installed ? 'Installed' : 'Not installed']]
  if (own && entry.installed && entry.size_bytes > 0) rows.push(['Size', formatSize(entry.size_bytes)])
  const played = formatPlayed(entry.last_played, now)
  rows.push(['Last played', played.startsWith('Played ') ? played.slice(7) : played])
  if (entry.playtime_min > 0) rows.push(['Play time', formatPlaytime(entry.playtime_min).replace(/ played$/, '')])
  rows.push(['From', sourcesOf(entry).map(launcherLabel).join(', ')])
  return rows
}

// The game's last five play sessions in the account (none while they can't be read).
// Asked again when the game was played since.
function useSessions(path, lastPlayed) {
  const [sessions, setSessions] = useState([])
  useEffect(() => {
    if (!path) return
    let cancelled = false
    api
      .get(`${path}/sessions`)
      .then((r) => !cancelled && setSessions(r?.sessions ?? []))
      .catch(() => {})
    return () => {
      cancelled = true
    }
  }, [path, lastPlayed])
  return sessions
}

const NOTES_SAVE_MS = 600

// The owner's notes on a game: saved 600 ms after the last keystroke, and when the
// dialog closes with a change not saved yet; the library is reloaded after each save.
function Notes({ entry, path, refresh }) {
  const toast = useToast()
  const [text, setText] = useState(entry.notes ?? '')
  const pending = useRef(null) // the text waiting to be saved
  const timer = useRef(0)
  const save = useRef(() => {})
  save.current = () => {
    clearTimeout(timer.current)
    if (pending.current === null) return
    const notes = pending.current
    pending.current = null
    // The library follows, for the search.
    api
      .patch(path, { notes })
      .then(() => refresh())
      .catch((err) => toast(err.message, true))
  }
  useEffect(() => () => save.current(), [])
  return (
    <section className="detail-notes">
      <label className="section-label" htmlFor="game-notes">
        Notes
      </label>
      <textarea
        id="game-notes"
        className="input notes"
        rows={3}
        maxLength={10000}
        placeholder="Anything to remember about this game"
        value={text}
        onChange={(e) => {
          setText(e.target.value)
          pending.current = e.target.value
          clearTimeout(timer.current)
          timer.current = setTimeout(() => save.current(), NOTES_SAVE_MS)
        }}
      />
    </section>
  )
}

// Draws again every half minute while `on`: "Playing now, for <n> min" keeps up.
function useMinuteTicks(on) {
  const [, setTicks] = useState(0)
  useEffect(() => {
    if (!on) return
    const timer = setInterval(() => setTicks((n) => n + 1), 30000)
    return () => clearInterval(timer)
  }, [on])
}

// One game: its picture, facts and, for the user's own games, what can be done with it.
// `refresh` reloads the library and gives the fresh list.
export function DetailDialog({ entry, owner, inApp, onClose, onPlay, refresh, library = [] }) {
  const toast = useToast()
  const own = owner.kind === 'me'
  const [renaming, setRenaming] = useState(false)
  const [name, setName] = useState(entry.custom_title)
  const nameField = useRef(null)
  useEffect(() => {
    if (renaming) nameField.current?.focus()
  }, [renaming])

  const path = `/api/library/${encodeURIComponent(entry.gid)}`
  const playing = useContext(PlayingContext)
  const since = own ? playing.get(entry.gid) : undefined
  useMinuteTicks(since !== undefined)
  const sessions = useSessions(own && path, entry.last_played)
  // Reloads; the dialog follows the fresh entry, or closes when it is gone.
  const afterChange = async () => {
    const games = await refresh()
    if (!games.some((g) => g.gid === entry.gid)) onClose()
  }
  const act = useAct(afterChange)
  const run = async (request, done) => {
    if (await act(request)) done?.()
  }
  const patch = (values, done) => run(() => api.patch(path, values), done)
  const chooseArt = async (appId) => {
    const ok = await act(() => api.put(`${path}/art`, { steam_art: appId }))
    if (ok) toast(appId ? 'Cover saved' : 'Steam picture removed')
    return ok
  }
  const pathOf = (copy) => `/api/library/${encodeURIComponent(copy.gid)}`
  // Favourite and hide are the game's: every copy takes them, in one change.
  const patchAll = (values) => run(() => api.patch('/api/library', { gids: copiesOf(entry).map((c) => c.gid), ...values }))
  const several = copiesOf(entry).length > 1
  const remove = async () => {
    if (!window.confirm(`Remove ${displayTitle(entry)} from Tarnek Launcher? (The game itself stays on your PC.)`)) return
    try {
      await api.del(`/local/custom/${encodeURIComponent(entry.gid)}`)
    } catch (err) {
      toast(err.message, true)
    }
    onClose()
    refresh()
  }
  const openFolder = () => api.post('/local/open-folder', { gid: entry.gid }).catch((err) => toast(err.message, true))

  return (
    <Dialog title={nameOf(entry)} wide onClose={onClose}>
      <div className="detail">
        <div className="detail-art">
          <Cover entry={entry} owner={owner} />
        </div>
        <div className="detail-main">
          <div className="tags">
            {sourcesOf(entry).map((source) => (
              <Badge key={source} source={source} colors />
            ))}
            {entry.detail && <span className="pill">{entry.detail}</span>}
            {entry.custom_title && <span className="pill">was: {entry.title}</span>}
          </div>
          {since !== undefined && (
            <p className="playing-now">
              <PlayingMark>Playing now, for {Math.max(0, Math.floor((nowSeconds() - since) / 60))} min</PlayingMark>
            </p>
          )}
          <dl className="facts">
            {facts(entry, own).map(([term, value]) => (
              <div key={term}>
                <dt>{term}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
          {own && inApp && (
            <div className="detail-play">
              <button type="button" className="button primary big" onClick={() => onPlay(entry)}>
                {entry.installed ? <Play size={18} fill="currentColor" aria-hidden="true" /> : <Download size={18} aria-hidden="true" />}
                {entry.installed ? 'Play' : 'Install'}
              </button>
              {entry.installed && !NO_FOLDER.has(entry.source) && (
                <button type="button" className="button big" onClick={openFolder}>
                  <FolderOpen size={18} aria-hidden="true" />
                  Open folder
                </button>
              )}
            </div>
          )}
          {own && !inApp && <p className="hint">Open the Tarnek Launcher app on your PC to play.</p>}
          {own && (
            <div className="detail-actions">
              <button
                type="button"
                className={entry.favourite ? 'button selected' : 'button'}
                aria-pressed={entry.favourite}
                onClick={() => patchAll({ favourite: !entry.favourite })}
              >
                <Star size={16} fill={entry.favourite ? 'currentColor' : 'none'} aria-hidden="true" />
                {entry.favourite ? 'Favourite' : 'Add to favourites'}
              </button>
              <button type="button" className="button" onClick={() => patchAll({ hidden: !entry.hidden })}>
                {entry.hidden ? <Eye size={16} aria-hidden="true" /> : <EyeOff size={16} aria-hidden="true" />}
                {entry.hidden ? 'Unhide' : 'Hide'}
              </button>
              <ImagePicker
                onPick={(file) =>
                  run(
                    () => api.upload('PUT', `${path}/cover`, file),
                    () => toast('Cover saved'),
                  )
                }
              >
                <ImagePlus size={16} aria-hidden="true" />
                Change cover
              </ImagePicker>
              <ArtPicker entry={entry} path={path} choose={chooseArt} />
              {entry.cover.startsWith('img:') && (
                <button type="button" className="button" onClick={() => run(() => api.del(`${path}/cover`))}>
                  <RotateCcw size={16} aria-hidden="true" />
                  Default cover
                </button>
              )}
              <button type="button" className="button" aria-expanded={renaming} onClick={() => setRenaming(!renaming)}>
                <Pencil size={16} aria-hidden="true" />
                Rename
              </button>
              {inApp && entry.source === 'custom' && (
                <button type="button" className="button danger" onClick={remove}>
                  <Trash size={16} aria-hidden="true" />
                  Remove
                </button>
              )}
            </div>
          )}
          {own && several && (
            <CopyList
              entry={entry}
              inApp={inApp}
              onPlay={onPlay}
              onApart={(copy) => run(() => api.patch(pathOf(copy), { same_as: APART }))}
            />
          )}
          {own && (
            <div className="detail-actions">
              <SameGamePicker
                entry={entry}
                library={library}
                onChoose={(other) => run(() => api.patch(path, { same_as: other.gid }), () => toast(`Joined with ${nameOf(other)}`))}
              />
            </div>
          )}
          {own && <Notes entry={entry} path={path} refresh={refresh} />}
          {sessions.length > 0 && (
            <section className="detail-sessions">
              <h3 className="section-label">Recent sessions</h3>
              <SessionList sessions={sessions} names={false} />
            </section>
          )}
          {own && renaming && (
            <form
              className="rename"
              onSubmit={(e) => {
                e.preventDefault()
                patch({ title: name }, () => setRenaming(false))
              }}
            >
              <input
                ref={nameField}
                className="input"
                maxLength={120}
                aria-label="Name"
                placeholder={entry.title}
                value={name}
                onChange={(e) => setName(e.target.value)}
              />
              <button type="submit" className="button primary">
                Save
              </button>
            </form>
          )}
        </div>
      </div>
    </Dialog>
  )
}
