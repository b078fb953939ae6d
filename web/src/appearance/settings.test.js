import { describe, expect, it } from 'vitest'
import { applySettings, DEFAULT_SETTINGS, luminance, normaliseSettings, onAccent, PRESETS } from './settings.js'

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
  it('follows the luminance', () => {
    expect(luminance('#ffffff')).toBeCloseTo(1)
    expect(luminance('#000000')).toBe(0)
    expect(luminance('#808080')).toBeCloseTo(0.2159, 3)
    expect(onAccent('#ffffff')).toBe('#0b0d10')
    expect(onAccent(PRESETS.find((p) => p.name === 'Ember').accent)).toBe('#ffffff')
    expect(onAccent('#66c0f4')).toBe('#0b0d10')
  })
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
    expect(props().slice(0, 4)).toEqual(['#e0613a', '#8f1f3f', 'linear-gradient(90deg, #e0613a, #8f1f3f)', '#ffffff'])
    expect(props()[5]).toContain('"Inter"')
    applySettings({ ...DEFAULT_SETTINGS, accent: '#e0613a', accent2: '#8f1f3f', gradient: false })
    expect(props().slice(0, 3)).toEqual(['#e0613a', '#e0613a', '#e0613a'])
  })
})
