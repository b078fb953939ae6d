import { launcherColor, launcherLabel } from '../lib/launchers.js'

// The launcher's name in small capitals, in its colour when the user wants colours (made
// darker by the light theme's style sheet, so that it reads on a light page).
export function Badge({ source, colors, className = 'badge' }) {
  const color = colors ? launcherColor(source) : null
  return (
    <span className={color ? `${className} tinted` : className} style={color ? { '--badge': color } : undefined}>
      {launcherLabel(source)}
    </span>
  )
}
