import { launcherLabel, launcherOrder } from './launchers.js'

// What the page says after a rescan, from the program's answer ({count, errors,
// sync_error}): the text, and whether it is bad news. Failed launchers are named in the
// table's order.
export function rescanMessage(answer) {
  if (answer?.sync_error) return { text: `Scanned, but couldn't save to the server: ${answer.sync_error}`, bad: true }
  const found = `Found ${answer?.count ?? 0} games`
  const failed = Object.keys(answer?.errors ?? {}).sort((a, b) => launcherOrder(a) - launcherOrder(b))
  if (failed.length) return { text: `${found}. Problem with ${failed.map(launcherLabel).join(', ')}`, bad: true }
  return { text: found, bad: false }
}

// One step of following the program's scan: `was` is whether the last answer said a
// scan was running (false before the first), `answer` the program's info, or null when
// the request failed. Gives whether a scan runs as far as is known, the scanning flag
// to show (undefined: leave it), whether the scan just ended (reload the library), and
// whether to ask again. A failed request says nothing about the scan, so it changes
// nothing and the poll asks again: one lost answer must not leave "Scanning" up for good.
export function scanPollStep(was, answer) {
  if (!answer) return { scanning: was, show: undefined, ended: false, again: true }
  const scanning = Boolean(answer.scanning)
  return { scanning, show: scanning, ended: was && !scanning, again: scanning }
}
