// The launchers, in the order of filter chips, counts and switches. `owned`: its scanner
// can also list the games owned but not installed. `instances`: its entries are
// Minecraft instances, whose names repeat ("Fabric", "1.20.1"), never copies of a game.
export const LAUNCHERS = [
  { key: 'steam', label: 'Steam', color: '#66c0f4', owned: true },
  { key: 'epic', label: 'Epic', color: '#e6e6e6' },
  { key: 'modrinth', label: 'Modrinth', color: '#1bd96a', instances: true },
  { key: 'prism', label: 'Prism', color: '#b07cf0', instances: true },
  { key: 'curseforge', label: 'CurseForge', color: '#f16436', instances: true },
  { key: 'roblox', label: 'Roblox', color: '#ff4b4b' },
  { key: 'minecraft', label: 'Minecraft', color: '#7fb238', instances: true },
  { key: 'gog', label: 'GOG', color: '#c9a0ff', owned: true },
  { key: 'ea', label: 'EA', color: '#ff6f91' },
  { key: 'ubisoft', label: 'Ubisoft', color: '#8fa8ff' },
  { key: 'battlenet', label: 'Battle.net', color: '#3fb0ff' },
  { key: 'amazon', label: 'Amazon', color: '#ff9900', owned: true },
  { key: 'itch', label: 'itch', color: '#ffa3a3', owned: true },
  { key: 'xbox', label: 'Xbox', color: '#5dc21e' },
  { key: 'heroic', label: 'Heroic', color: '#4fd1c5', owned: true },
  { key: 'lutris', label: 'Lutris', color: '#f29e4c', owned: true },
  { key: 'custom', label: 'Custom', color: '#f5c542' },
]

const byKey = new Map(LAUNCHERS.map((l) => [l.key, l]))

// A key's place in the table; keys it doesn't know come last.
export const launcherOrder = (key) => {
  const i = LAUNCHERS.findIndex((l) => l.key === key)
  return i < 0 ? LAUNCHERS.length : i
}

// A key the table doesn't know is shown as itself.
export const launcherLabel = (key) => byKey.get(key)?.label ?? key
export const launcherColor = (key) => byKey.get(key)?.color ?? null

// An order of launchers as the owner set it: the known keys once each, in the given
// order, then the rest in table order.
export function launcherPreference(value) {
  const known = Array.isArray(value) ? value.filter((k) => byKey.has(k)) : []
  return [...new Set([...known, ...LAUNCHERS.map((l) => l.key)])]
}
