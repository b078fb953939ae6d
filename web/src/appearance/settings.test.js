import { describe, expect, it } from 'vitest'
import {
  applySettings,
  contrast,
  DEFAULT_SETTINGS,
  luminance,
  normaliseSettings,
  onAccent,
  PRESETS,
  readableUnder,
  ringOn,
} from './settings.js'

describe('normalising the stored record', () => {
  it.each([
    ['nothing', null, {}],
    ['a list', [1, 2], {}],
    ['a three-digit colour', { accent: '#fff' }, {}],
    ['a colour without #', { accent2: '123456' }, {}],
    ['a good colour', { accent: '#E0613A' }, { accent: '#E0613A' }],
    ['a number as text', { bgDim: '40' }, {}],
    ['a number', { bgDim: 40, radius: 99 }, { bgDim: 40, radius: 99 }],
    ['a truth value as a number', { glass: 0 }, {}],
    ['an unknown key', { colour: 'red', theme: 'light' }, { theme: 'light' }],
    ['a choice not on the list', { layout: 'tiles' }, { layout: 'tiles' }],
    ['an empty name', { appName: '' }, {}],
    ['a long name', { appName: 'x'.repeat(40) }, { appName: 'x'.repeat(30) }],
  ])('%s', (_, received, changed) => {
    expect(normaliseSettings(received)).toEqual({ ...DEFAULT_SETTINGS, ...changed })
  })
})

describe('text on the accent', () => {
  it('takes whichever of dark and white stands out more', () => {
    expect(luminance('#ffffff')).toBeCloseTo(1)
    expect(luminance('#000000')).toBe(0)
    expect(luminance('#808080')).toBeCloseTo(0.2159, 3)
    expect(contrast('#ffffff', '#000000')).toBeCloseTo(21)
    expect(onAccent('#ffffff')).toBe('#0b0d10')
    expect(onAccent(PRESETS.find((p) => p.name === 'Ember').accent)).toBe('#0b0d10')
    expect(onAccent(PRESETS.find((p) => p.name === 'Violet').accent)).toBe('#ffffff')
    expect(onAccent('#1d2b53')).toBe('#ffffff')
  })

  // Every preset and a few colours no text reads well on, gradient or not: each end of
  // the fill reaches 4.5:1 under the text chosen, and a readable colour is left alone.
  it.each([...PRESETS.map((p) => [p.name, p.accent, p.accent2]), ['mid grey', '#777777', '#767676'], ['mid red', '#d4343d', '#1d8a5a']])(
    '%s is readable as a fill',
    (_, accent, accent2) => {
      for (const [text, ends] of [[onAccent(accent), [accent]], [onAccent(accent, accent2), [accent, accent2]]])
        for (const color of ends) {
          const fill = readableUnder(color, text)
          expect(contrast(text, fill)).toBeGreaterThanOrEqual(4.5)
          if (contrast(text, color) >= 4.5) expect(fill).toBe(color.toLowerCase())
        }
    },
  )
})

describe('focus rings in the accent', () => {
  // The pages of the dark, light and OLED themes.
  const PAGES = ['#0e1217', '#eef1f5', '#000000']
  it.each([['the default white', '#ffffff'], ...PRESETS.map((p) => [p.name, p.accent]), ['a near-black', '#101010']])(
    '%s stands out 3:1 on every theme',
    (_, accent) => {
      for (const page of PAGES) {
        const ring = ringOn(accent, page)
        expect(contrast(ring, page)).toBeGreaterThanOrEqual(3)
        if (contrast(accent, page) >= 3) expect(ring).toBe(accent.toLowerCase())
      }
    },
  )
})

describe('applying the record to the document', () => {
  const props = () => {
    const s = document.documentElement.style
    return ['--accent', '--accent2', '--fill', '--on-accent', '--radius', '--font', '--card', '--bg-dim', '--bg-blur'].map(
      (n) => s.getPropertyValue(n),
    )
  }
  it('sets attributes, properties and the title', () => {
    applySettings({ ...DEFAULT_SETTINGS, theme: 'oled', animations: false, glass: false, cardSize: 'l', font: 'mono', appName: 'Mine' })
    const root = document.documentElement
    expect([root.dataset.theme, root.dataset.anim, root.dataset.glass]).toEqual(['oled', 'off', 'off'])
    expect(props()).toEqual([
      '#ffffff',
      '#ffffff',
      '#ffffff',
      '#0b0d10',
      '12px',
      '"Cascadia Code", "JetBrains Mono", Consolas, monospace',
      '260px',
      '0.55',
      '0px',
    ])
    expect(document.title).toBe('Mine')
  })
  it('draws fills as a gradient only when the gradient is on', () => {
    applySettings({ ...DEFAULT_SETTINGS, accent: '#e0613a', accent2: '#8f1f3f', gradient: true, font: 'nope' })
    // White reads on the second colour; the first is darkened a little under it.
    const [accent, accent2, fill, text] = props().slice(0, 4)
    expect([accent, accent2, text]).toEqual(['#e0613a', '#8f1f3f', '#ffffff'])
    const from = fill.match(/^linear-gradient\(90deg, (#[0-9a-f]{6}), #8f1f3f\)$/)?.[1]
    expect(contrast(text, from)).toBeGreaterThanOrEqual(4.5)
    expect(props()[5]).toContain('"Inter"')
    applySettings({ ...DEFAULT_SETTINGS, accent: '#e0613a', accent2: '#8f1f3f', gradient: false })
    expect(props().slice(0, 3)).toEqual(['#e0613a', '#e0613a', '#e0613a'])
  })
})
