// What the administration panel says of the save-location manifest the server imported.
import { formatDate } from './format.js'

// "Save locations: 61234 games, updated Mar 5, 2024"; before the first import, "never".
export function savesManifestLine(manifest) {
  const entries = manifest?.entries ?? 0
  const updated = manifest?.updated ? formatDate(manifest.updated) : 'never'
  return `Save locations: ${entries} games, updated ${updated}`
}
