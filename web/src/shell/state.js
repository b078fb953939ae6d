import { useMemo, useReducer } from 'react'
import { DEFAULT_SETTINGS } from '../appearance/settings.js'

// The main app's state, in one reducer: who is signed in, what the program and the
// server said, the library, and what is open on the screen.
export const initialState = {
  user: undefined, // undefined: not known yet; null: signed out
  localInfo: null,
  settings: DEFAULT_SETTINGS,
  library: [],
  offline: false,
  view: { q: '', source: 'all', favs: false, collection: 'all', sort: DEFAULT_SETTINGS.sort },
  dialog: null, // null, 'settings', 'friends', 'share', 'add', 'help' or 'activity'
  detail: null, // the gid whose detail dialog is open
  friend: null,
  scanning: false,
  update: null,
  appVersion: '',
}

export function reducer(state, action) {
  switch (action.type) {
    case 'set':
      return { ...state, ...action.values }
    case 'library':
      return { ...state, library: action.games, offline: action.offline }
    case 'settings':
      return { ...state, settings: action.settings }
    case 'view':
      return { ...state, view: { ...state.view, ...action.values } }
    default:
      throw new Error(`unknown action ${action.type}`)
  }
}

// The state and stable functions that change it.
export function useAppState() {
  const [state, dispatch] = useReducer(reducer, initialState)
  const actions = useMemo(
    () => ({
      set: (values) => dispatch({ type: 'set', values }),
      setLibrary: (games, offline) => dispatch({ type: 'library', games, offline }),
      setSettings: (settings) => dispatch({ type: 'settings', settings }),
      setView: (values) => dispatch({ type: 'view', values }),
      setScanning: (scanning) => dispatch({ type: 'set', values: { scanning } }),
      setUpdate: (update) => dispatch({ type: 'set', values: { update } }),
      setAppVersion: (appVersion) => dispatch({ type: 'set', values: { appVersion } }),
      openDialog: (dialog) => dispatch({ type: 'set', values: { dialog } }),
    }),
    [],
  )
  return [state, actions]
}
