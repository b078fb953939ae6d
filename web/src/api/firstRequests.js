import { appVersion } from '../inApp.js'
import { sharedToken } from '../lib/route.js'
import { api } from './client.js'

// What the main app's first screen asks for, asked as soon as the page's code begins to
// run: the page's entry imports this module first, so the round trips overlap the time
// the rest of the code takes to evaluate and draw. A shared library's page asks for none.
// Without a session the server refuses all but /local/info, as it refuses /api/me.
function ask() {
  if (sharedToken(window.location.pathname)) return null
  const asked = {
    info: appVersion() !== null ? api.get('/local/info') : null,
    me: api.get('/api/me'),
    settings: api.get('/api/settings'),
    library: api.get('/api/library'),
  }
  // Each failure is read by the code that takes the request.
  for (const p of Object.values(asked)) p?.catch(() => {})
  return asked
}

let first = ask()

// The requests asked at load, once; null afterwards (a later start asks anew).
export function takeFirstRequests() {
  const taken = first
  first = null
  return taken
}
