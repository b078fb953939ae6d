// The appearance settings record: its defaults, the cleaning of what the server sends,
// and how it is laid on the document.
import { launcherPreference } from '../lib/launchers.js'

export const DEFAULT_SETTINGS = Object.freeze({
  theme: 'dark',
  accent: '#ffffff',
  accent2: '#000000',
  gradient: false,
  bgVersion: 0,
  bgDim: 55,
  bgBlur: 0,
  layout: 'grid',
  cardSize: 'm',
  animations: true,
  radius: 12,
  font: 'system',
  glass: true,
  appName: 'Tarnek Launcher',
  showStats: true,
  showBadges: true,
  badgeColors: false,
  showTitles: true,
  showMeta: true,
  hoverPlay: true,
  hideNotInstalled: false,
  showHidden: false,
  sort: 'name',
  mergeCopies: true,
  launcherOrder: Object.freeze(launcherPreference()),
})

export const FONTS = {
  system: { label: 'Clean', stack: '"Inter", "Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif' },
  rounded: { label: 'Rounded', stack: '"Nunito", "Segoe UI Variable Display", "Arial Rounded MT Bold", system-ui, sans-serif' },
  mono: { label: 'Mono', stack: '"Cascadia Code", "JetBrains Mono", Consolas, monospace' },
  serif: { label: 'Serif', stack: 'Georgia, "Times New Roman", serif' },
}

export const PRESETS = [
  { name: 'Moss', accent: '#7a8f3c', accent2: '#3f5a1c' },
  { name: 'Lagoon', accent: '#4f8fa6', accent2: '#245066' },
  { name: 'Violet', accent: '#7064a8', accent2: '#3c3170' },
  { name: 'Bronze', accent: '#a0804a', accent2: '#5e4320' },
  { name: 'Ember', accent: '#e0613a', accent2: '#8f1f3f' },
  { name: 'Mono', accent: '#ffffff', accent2: '#000000' },
]

const CARD_WIDTHS = { s: '150px', m: '200px', l: '260px' }
const COLOUR = /^#[0-9a-fA-F]{6}$/
const APP_NAME_MAX = 30

// Keeps the members the page knows, of the default's type; colours must be #rrggbb.
// Numbers aren't clamped and choices aren't checked: the controls offer only valid ones.
export function normaliseSettings(received) {
  const out = { ...DEFAULT_SETTINGS }
  if (received && typeof received === 'object' && !Array.isArray(received)) {
    for (const [key, fallback] of Object.entries(DEFAULT_SETTINGS)) {
      const value = received[key]
      if (typeof value !== typeof fallback) continue
      if ((key === 'accent' || key === 'accent2') && !COLOUR.test(value)) continue
      out[key] = value
    }
  }
  out.launcherOrder = launcherPreference(out.launcherOrder)
  out.appName = [...out.appName].slice(0, APP_NAME_MAX).join('')
  if (!out.appName) out.appName = DEFAULT_SETTINGS.appName
  return out
}

// WCAG relative luminance of #rrggbb.
export function luminance(hex) {
  const channel = (i) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
  }
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5)
}

// WCAG contrast ratio of two #rrggbb colours.
export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi + 0.05) / (lo + 0.05)
}

const DARK_TEXT = '#0b0d10'
const LIGHT_TEXT = '#ffffff'
const READABLE = 4.5

// A colour that stands out from `against` by `ratio` (4.5:1 for text on a fill, 3:1 for a
// ring on the page), and how many steps it took: the colour itself when it does, else
// moved toward white (from a dark `against`) or black (from a light one) until it does.
function readable(color, against, ratio = READABLE) {
  const toward = luminance(against) < 0.18 ? 255 : 0
  let rgb = [1, 3, 5].map((i) => parseInt(color.slice(i, i + 2), 16))
  let out = color.toLowerCase()
  let steps = 0
  for (; steps < 40 && contrast(against, out) < ratio; steps++) {
    rgb = rgb.map((c) => Math.round(c + (toward - c) * 0.08))
    out = '#' + rgb.map((c) => c.toString(16).padStart(2, '0')).join('')
  }
  return [out, steps]
}
export const readableUnder = (color, text) => readable(color, text)[0]
// The accent as focus rings and selection marks show it: 3:1 against the page.
export const ringOn = (accent, page) => readable(accent, page, 3)[0]

// The text on a fill from `accent` to `accent2`: dark or white, whichever needs the fill
// changed least to be read on both ends (and on a tie, stands out more on the accent).
export function onAccent(accent, accent2 = accent) {
  const cost = (text) => readable(accent, text)[1] + readable(accent2, text)[1]
  const dark = cost(DARK_TEXT)
  const light = cost(LIGHT_TEXT)
  if (dark !== light) return dark < light ? DARK_TEXT : LIGHT_TEXT
  return contrast(DARK_TEXT, accent) >= contrast(LIGHT_TEXT, accent) ? DARK_TEXT : LIGHT_TEXT
}

// The attributes and custom properties that the style sheets read, and the title.
export function applySettings(s, doc = document) {
  const root = doc.documentElement
  root.dataset.theme = s.theme
  root.dataset.anim = s.animations ? 'on' : 'off'
  root.dataset.glass = s.glass ? 'on' : 'off'
  const set = (name, value) => root.style.setProperty(name, value)
  set('--accent', s.accent)
  set('--accent2', s.gradient ? s.accent2 : s.accent)
  // Fills carry text: their colours give way where the accent can't be read on.
  const text = onAccent(s.accent, s.gradient ? s.accent2 : s.accent)
  const from = readableUnder(s.accent, text)
  set('--on-accent', text)
  set('--fill', s.gradient ? `linear-gradient(90deg, ${from}, ${readableUnder(s.accent2, text)})` : from)
  // The theme's page colour, now that the theme is set (the dark one where no style sheet is).
  set('--ring', ringOn(s.accent, getComputedStyle(root).getPropertyValue('--bg').trim() || '#0e1217'))
  set('--radius', `${s.radius}px`)
  set('--font', (FONTS[s.font] ?? FONTS.system).stack)
  set('--card', CARD_WIDTHS[s.cardSize] ?? CARD_WIDTHS.m)
  set('--bg-dim', String(s.bgDim / 100))
  set('--bg-blur', `${s.bgBlur}px`)
  doc.title = s.appName
}
