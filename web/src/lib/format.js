// How sizes, times and play time read everywhere a game is listed. Times are Unix
// seconds; `now` is the page's clock, passed in so the rules can be tested.

export const nowSeconds = () => Math.floor(Date.now() / 1000)

const dateFormat = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' })

// "Mar 5, 2024"
export function formatDate(t) {
  return dateFormat.format(new Date(t * 1000))
}

export function formatSize(bytes) {
  if (!bytes) return '0 GB'
  const g = bytes / 1e9
  if (g >= 100) return `${g.toFixed(0)} GB`
  if (g >= 10) return `${g.toFixed(1)} GB`
  if (g >= 1) return `${g.toFixed(2)} GB`
  return `${Math.max(1, Math.round(bytes / 1e6))} MB`
}

export function formatPlayed(t, now = nowSeconds()) {
  if (!t) return 'Never played'
  const d = now - t
  if (d < 60) return 'Played just now'
  if (d < 3600) return `Played ${Math.floor(d / 60)} min ago`
  if (d < 86400) return `Played ${Math.floor(d / 3600)}h ago`
  if (d < 172800) return 'Played yesterday'
  if (d < 2592000) return `Played ${Math.floor(d / 86400)} days ago`
  return `Played ${formatDate(t)}`
}

export function formatAge(t, now = nowSeconds()) {
  if (!t) return '—'
  const d = now - t
  if (d < 3600) return `${Math.max(1, Math.floor(d / 60))}m ago`
  if (d < 86400) return `${Math.floor(d / 3600)}h ago`
  if (d < 2592000) return `${Math.floor(d / 86400)}d ago`
  return formatDate(t)
}

// "45 min", "1.5 h", "12 h": a length of play where it stands alone.
export function formatDuration(minutes) {
  if (minutes < 60) return `${minutes} min`
  const h = minutes / 60
  return `${minutes < 600 ? h.toFixed(1) : h.toFixed(0)} h`
}

export function formatPlaytime(minutes) {
  return minutes ? `${formatDuration(minutes)} played` : ''
}
