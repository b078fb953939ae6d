import { describe, expect, it } from 'vitest'
import { neededDim } from './Background.jsx'
import { contrast } from './settings.js'

const DARK_BG = [0x0e, 0x12, 0x17]
const DARK_MUTED = '#8b95a3'
const LIGHT_BG = [0xee, 0xf1, 0xf5]
const LIGHT_MUTED = '#5b6573'
const hex = (rgb) => '#' + rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')

describe('the darkening a picture needs', () => {
  it.each([
    ['a black picture in the dark theme', [[0, 0, 0]], DARK_BG, DARK_MUTED, 'none'],
    ['a white picture in the dark theme', [[255, 255, 255]], DARK_BG, DARK_MUTED, 'some'],
    ['a white picture in the light theme', [[255, 255, 255]], LIGHT_BG, LIGHT_MUTED, 'none'],
    ['a black picture in the light theme', [[0, 0, 0]], LIGHT_BG, LIGHT_MUTED, 'some'],
    ['a dark photo with one bright patch', [[20, 20, 30], [30, 25, 20], [250, 240, 200]], DARK_BG, DARK_MUTED, 'some'],
  ])('%s', (_, pixels, dim, text, expected) => {
    const a = neededDim(pixels, dim, text)
    if (expected === 'none') expect(a).toBe(0)
    else expect(a).toBeGreaterThan(0)
    // At that darkening the text reads on every pixel, and a little less would not do.
    for (const p of pixels) expect(contrast(text, hex(p.map((c, i) => a * dim[i] + (1 - a) * c)))).toBeGreaterThanOrEqual(4.5)
    if (a > 0.01) {
      const less = a - 0.01
      expect(pixels.some((p) => contrast(text, hex(p.map((c, i) => less * dim[i] + (1 - less) * c))) < 4.5)).toBe(true)
    }
  })
})
