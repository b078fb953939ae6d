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
