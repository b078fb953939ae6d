import { describe, expect, it } from 'vitest'
import { releaseFiles, systemLabel } from './releases.js'

const file = (name) => ({ name })

describe('releaseFiles', () => {
  it.each([
    [['release.json', 'release.json.sig', 'TarnekLauncher.exe'], 'TarnekLauncher.exe'],
    [['TarnekLauncher', 'release.json.sig', 'release.json'], 'TarnekLauncher'],
    [['release.json', 'release.json.sig', 'TarnekLauncher.exe', 'notes.txt'], 'TarnekLauncher.exe'],
    [['release.json', 'TarnekLauncher.exe'], null],
    [['release.json', 'release.json.sig'], null],
    [['release.json', 'release.json.sig', 'TarnekLauncher.exe', 'TarnekLauncher'], null],
    [['release.json', 'release.json.sig', 'tarneklauncher.exe'], null],
  ])('%j gives the executable %s', (names, exe) => {
    const picked = releaseFiles(names.map(file))
    if (exe === null) return expect(picked).toBeNull()
    expect(picked.map((f) => f.name)).toEqual(['release.json', 'release.json.sig', exe])
  })
})

describe('systemLabel', () => {
  it('names the known systems and shows others as they are', () => {
    expect(systemLabel('windows-x86_64')).toBe('Windows')
    expect(systemLabel('linux-x86_64')).toBe('Linux')
    expect(systemLabel('linux-arm64')).toBe('linux-arm64')
  })
})
