import { appVersion } from '../inApp.js'
import { sharedToken } from '../lib/route.js'
import { api } from './client.js'

// What the first screen asks for, asked as soon as the page's code begins to run: the
// page's entry imports this module first, so the round trips overlap the time the rest
// of the code takes to evaluate and draw. A shared library's page asks for that library;
// the main app for the rest, which without a session the server refuses but /local/info,
// as it refuses /api/me.
function ask() {
  const token = sharedToken(window.location.pathname)
  const asked = token
    ? { shared: api.get(sharedPath(token)) }
    : {
        info: appVersion() !== null ? api.get('/local/info') : null,
        me: api.get('/api/me'),
        settings: api.get('/api/settings'),
        library: api.get('/api/library'),
      }
  // Each failure is read by the code that takes the request.
  for (const p of Object.values(asked)) p?.catch(() => {})
  return asked
}

// Where a shared library is read.
export const sharedPath = (token) => `/api/shared/${encodeURIComponent(token)}`

let first = ask()

// The requests asked at load, once; null afterwards (a later start asks anew).
export function takeFirstRequests() {
  const taken = first
  first = null
  return taken
}
