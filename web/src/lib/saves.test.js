import { describe, expect, it } from 'vitest'
import { savesManifestLine } from './saves.js'

describe('savesManifestLine', () => {
  it.each([
    [{ entries: 61234, updated: 1709600000 }, 'Save locations: 61234 games, updated Mar 5, 2024'],
    [{ entries: 0, updated: 0 }, 'Save locations: 0 games, updated never'],
    [null, 'Save locations: 0 games, updated never'],
  ])('%o reads %s', (manifest, line) => {
    expect(savesManifestLine(manifest)).toBe(line)
  })
})
