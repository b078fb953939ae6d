import { Suspense, useCallback, useEffect, useMemo, useRef } from 'react'
import { api } from '../api/client.js'
import { takeFirstRequests } from '../api/firstRequests.js'
import { fetchLibrary } from '../api/library.js'
import { Background } from '../appearance/Background.jsx'
import { normaliseSettings } from '../appearance/settings.js'
import { useSettings } from '../appearance/useSettings.js'
import { useLaunch } from '../detail/launch.js'
import { useCollections } from '../library/collections.js'
import { LibraryView } from '../library/LibraryView.jsx'
import { countedGames, gamesOf } from '../library/view.js'
import { copiesOf, haveTest } from '../lib/copies.js'
import { FriendBar } from '../social/FriendBar.jsx'
import { rescanMessage } from '../lib/scan.js'
import { Header } from './Header.jsx'
import { later } from './later.js'
import { usePing, useScanPoll, useUpdateCheck } from './loops.js'
import { PlayingContext, usePlaying } from './playing.js'
import { useBigScreen } from './bigScreen.js'
import { useController } from './useController.js'
import { useAppState } from './state.js'
import { ToastArea, useToast } from './toasts.jsx'
import { UpdateBanner } from './UpdateBanner.jsx'

// What the first screen doesn't show is loaded when it is first needed: the sign-in
// screen, and each dialog. A game's dialog is fetched ahead (below).
const loadDetail = () => import('../detail/DetailDialog.jsx')
const DetailDialog = later(loadDetail, 'DetailDialog')
const AddGameDialog = later(() => import('../detail/AddGameDialog.jsx'), 'AddGameDialog')
const SettingsDialog = later(() => import('../settings/SettingsDialog.jsx'), 'SettingsDialog')
const FriendsDialog = later(() => import('../social/FriendsDialog.jsx'), 'FriendsDialog')
const ShareDialog = later(() => import('../social/ShareDialog.jsx'), 'ShareDialog')
const HelpDialog = later(() => import('./HelpDialog.jsx'), 'HelpDialog')
const ActivityDialog = later(() => import('../activity/ActivityDialog.jsx'), 'ActivityDialog')
const SignIn = later(() => import('../signin/SignIn.jsx'), 'SignIn')

// The main app: a splash while it finds out who is signed in, the sign-in screen, or
// the header, the library and the dialogs.
export function App({ inApp }) {
  const [state, actions] = useAppState()
  usePing(inApp)

  // The scan that a sign-in started, for the first screen to take over.
  const signInScan = useRef(null)
  const start = useCallback(async (scan = null) => {
    // Asked all at once: on a phone each answer waited for is a round trip the first
    // screen waits for too. Without a session the last two are refused, as /api/me is.
    const first = takeFirstRequests()
    const info = inApp ? (first?.info ?? api.get('/local/info')).catch(() => null) : null
    const me = first?.me ?? api.get('/api/me')
    const asked = (first?.settings ?? api.get('/api/settings')).catch(() => ({}))
    const library = first?.library ?? api.get('/api/library')
    library.catch(() => {}) // its failure is read by the load that takes it
    let user
    try {
      user = (await me)?.user ?? null
    } catch {
      actions.set({ user: null, localInfo: await info })
      return
    }
    const settings = normaliseSettings(await asked)
    // The first screen is drawn once, with its games: not empty first, then again.
    const got = await fetchLibrary(inApp, library)
    signInScan.current = scan
    actions.set({ localInfo: await info, settings, user, ...(got && { library: got.games, offline: got.offline }) })
    actions.setView({ sort: settings.sort })
  }, [inApp, actions])

  useEffect(() => {
    start()
  }, [start])

  if (state.user === undefined) return <div className="splash" />
  if (state.user === null)
    return (
      <Suspense fallback={<div className="splash" />}>
        <SignIn inApp={inApp} serverURL={state.localInfo?.server_url ?? ''} onSignedIn={start} />
      </Suspense>
    )
  return (
    <ToastArea>
      <SignedIn inApp={inApp} state={state} actions={actions} signInScan={signInScan} />
    </ToastArea>
  )
}

function SignedIn({ inApp, state, actions, signInScan }) {
  const toast = useToast()
  const { user, settings, library } = state
  const change = useSettings(settings, actions.setSettings, toast)

  // Overlapping loads may finish in any order; the last answer wins.
  const load = useCallback(
    async (asked) => {
      const got = await fetchLibrary(inApp, asked)
      if (!got) return []
      actions.setLibrary(got.games, got.offline)
      return got.games
    },
    [inApp, actions],
  )
  const reload = useCallback(() => load(), [load])

  // The games a sign-in's first scan finds come with a load once it ends.
  useEffect(() => {
    const scan = signInScan.current
    signInScan.current = null
    scan?.then(() => load())
  }, [user, load, signInScan])
  // A game's dialog is fetched ahead when the pointer or the focus first comes to the
  // page's main part: not sooner, where it would take a phone's bandwidth from the covers.
  const ahead = useRef(false)
  const fetchAhead = () => {
    if (ahead.current) return
    ahead.current = true
    loadDetail().catch(() => {})
  }
  useScanPoll(inApp, user, actions.setScanning, reload)
  useUpdateCheck(inApp, user, actions.setUpdate, actions.setAppVersion)

  const rescan = async () => {
    actions.setScanning(true)
    try {
      const said = rescanMessage(await api.post('/local/scan'))
      toast(said.text, said.bad)
      await reload()
    } catch (err) {
      toast(err.message, true)
    } finally {
      actions.setScanning(false)
    }
  }

  const [big, setBig] = useBigScreen(state.localInfo?.big_screen)
  useController({ bigScreen: big, setBigScreen: setBig, openSettings: () => actions.openDialog('settings') }, () => {
    if (!big) toast('Controller connected. Press View for the big screen.')
  })

  const [playing, launched] = usePlaying(inApp, reload)
  const launch = useLaunch(reload, launched)
  const own = useMemo(() => ({ kind: 'me', id: user.id }), [user.id])
  const friend = state.friend // {friend, games} while a friend's library is shown
  const owner = useMemo(() => (friend ? { kind: 'friend', id: friend.friend.id } : own), [friend, own])
  // The lists as games: grouped when they change, never per keystroke.
  const { mergeCopies, launcherOrder } = settings
  const grouping = useMemo(() => ({ mergeCopies, launcherOrder }), [mergeCopies, launcherOrder])
  const games = useMemo(() => gamesOf(library, grouping), [library, grouping])
  const friendGames = useMemo(() => friend && gamesOf(friend.games, grouping), [friend, grouping])
  const shown = friend ? friendGames : games
  // Which of a friend's games the user has: only while a friend's library is shown.
  const seeingFriend = Boolean(friend)
  const have = useMemo(() => (seeingFriend ? haveTest(library) : undefined), [seeingFriend, library])
  // Collections and changes to many games live on the server: not while offline.
  const [collections, reloadCollections] = useCollections(!state.offline)
  const refresh = useCallback(() => Promise.all([reload(), reloadCollections()]), [reload, reloadCollections])
  const manage = useMemo(
    () => (state.offline ? undefined : { collections, reload, refresh }),
    [state.offline, collections, reload, refresh],
  )
  // A collection that is gone (deleted here or elsewhere) no longer filters the view.
  const chosen = state.view.collection
  useEffect(() => {
    if (chosen !== 'all' && !collections.some((c) => c.id === chosen)) actions.setView({ collection: 'all' })
  }, [chosen, collections, actions])
  const counted = countedGames(games, settings).length
  const close = useCallback(() => actions.openDialog(null), [actions])
  const open = useCallback((entry) => actions.set({ detail: entry.gid }), [actions])
  const closeDetail = useCallback(() => actions.set({ detail: null }), [actions])
  // The game of that gid: its own, or the one it is now a copy of.
  const detail =
    state.detail &&
    (shown.find((g) => g.gid === state.detail) ?? shown.find((g) => copiesOf(g).some((c) => c.gid === state.detail)))
  // A game that left the list (removed here or on another PC) takes its dialog along.
  useEffect(() => {
    if (state.detail && !detail) closeDetail()
  }, [state.detail, detail, closeDetail])

  const seeGames = async (f) => {
    try {
      const r = await api.get(`/api/friends/${f.id}/library`)
      actions.set({ friend: { friend: f, games: r?.games ?? [] }, dialog: null })
      actions.setView({ q: '', source: 'all', favs: false, collection: 'all' })
      window.scrollTo(0, 0)
    } catch (err) {
      toast(err.message, true)
    }
  }
  const emptyText = friend
    ? undefined
    : inApp
      ? state.scanning
        ? 'Looking for your games...'
        : 'No games yet. Press Rescan, or Add game.'
      : 'No games yet. Install the Tarnek Launcher app on your PC to find your games.'
  const shareBase = inApp ? (state.localInfo?.server_url ?? '') : window.location.origin
  return (
    <PlayingContext.Provider value={playing}>
      <div className={settings.bgVersion ? 'app has-bg' : 'app'}>
        <Background user={user.id} version={settings.bgVersion} theme={settings.theme} />
        <a className="skip-link" href="#library">
          Skip to the library
        </a>
        <Header
          inApp={inApp}
          user={user}
          settings={settings}
          count={counted}
          offline={state.offline}
          scanning={state.scanning}
          appVersion={state.appVersion}
          open={actions.openDialog}
          onRescan={rescan}
          big={big}
          onBig={setBig}
        />
        <main className="main" id="library" tabIndex={-1} onPointerOver={fetchAhead} onFocus={fetchAhead}>
          {inApp && state.update?.available && <UpdateBanner update={state.update} />}
          {friend && (
            <FriendBar
              friend={friend.friend}
              games={friendGames.length}
              shared={friendGames.filter(have).length}
              onBack={() => actions.set({ friend: null })}
            />
          )}
          <LibraryView
            entries={shown}
            settings={settings}
            view={state.view}
            setView={actions.setView}
            owner={owner}
            onOpen={open}
            onPlay={inApp && !friend ? launch : undefined}
            marked={friend ? have : undefined}
            emptyText={emptyText}
            manage={friend ? undefined : manage}
            big={big}
          />
        </main>
        {/* A dialog whose code is still on its way shows once it has come. */}
        <Suspense fallback={null}>
          {state.dialog === 'help' && <HelpDialog onClose={close} />}
          {state.dialog === 'activity' && <ActivityDialog onClose={close} onOpen={open} />}
          {state.dialog === 'add' && inApp && <AddGameDialog onClose={close} reload={reload} />}
          {state.dialog === 'friends' && <FriendsDialog onClose={close} onSeeGames={seeGames} />}
          {state.dialog === 'share' && <ShareDialog base={shareBase} onClose={close} />}
          {state.dialog === 'settings' && (
            <SettingsDialog
              inApp={inApp}
              user={user}
              settings={settings}
              change={change}
              manage={manage}
              onRescan={rescan}
              onClose={close}
            />
          )}
          {detail && (
            <DetailDialog
              key={detail.gid}
              entry={detail}
              owner={owner}
              inApp={inApp}
              onClose={closeDetail}
              onPlay={launch}
              refresh={reload}
              library={library}
            />
          )}
        </Suspense>
      </div>
    </PlayingContext.Provider>
  )
}
