import { launcherColor, launcherLabel } from '../lib/launchers.js'

// The launcher's name in small capitals, in its colour when the user wants colours.
export function Badge({ source, colors, className = 'badge' }) {
  const color = colors ? launcherColor(source) : null
  return (
    <span className={className} style={color ? { color, borderColor: `${color}55` } : undefined}>
      {launcherLabel(source)}
    </span>
  )
}
