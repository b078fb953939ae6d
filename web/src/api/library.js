import { api } from './client.js'

// A game the program found, as a library entry without the account's flags and pictures.
const localEntry = (game) => ({
  ...game,
  favourite: false,
  hidden: false,
  custom_title: '',
  cover: '',
  cover_icon: false,
})

// The library from the account server. In the app, when the server can't be reached
// (no answer, or the program's 502), the games the program found itself, marked
// offline. Gives {games, offline}, or null when the list on the screen should stay.
// `asked` is a request for /api/library already under way, to use in place of a new one.
export async function fetchLibrary(inApp, asked = null) {
  try {
    return { games: (await (asked ?? api.get('/api/library'))) ?? [], offline: false }
  } catch (err) {
    if (!inApp || (err.status !== 0 && err.status !== 502)) return null
    let games = []
    try {
      games = (await api.get('/local/games')) ?? []
    } catch {
      // the program itself didn't answer: nothing to show
    }
    return { games: games.map(localEntry), offline: true }
  }
}
