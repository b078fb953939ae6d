import { describe, expect, it } from 'vitest'
import { rescanMessage, scanPollStep } from './scan.js'

describe('the message after a rescan', () => {
  it.each([
    ['none failed', { count: 12, errors: {} }, 'Found 12 games', false],
    ['an answer without errors or count', {}, 'Found 0 games', false],
    ['one failed', { count: 3, errors: { epic: 'broken manifest' } }, 'Found 3 games. Problem with Epic', true],
    [
      'two failed, named in the table order whatever the answer says',
      { count: 3, errors: { roblox: 'x', steam: 'y' } },
      'Found 3 games. Problem with Steam, Roblox',
      true,
    ],
    ['a key the table lacks, named as itself and last', { count: 1, errors: { zz: 'x', gog: 'y' } }, 'Found 1 games. Problem with GOG, zz', true],
    [
      'a sync error, which wins over failed launchers',
      { count: 3, errors: { epic: 'x' }, sync_error: "can't reach the Tarnek Launcher server" },
      "Scanned, but couldn't save to the server: can't reach the Tarnek Launcher server",
      true,
    ],
  ])('%s', (_, answer, text, bad) => expect(rescanMessage(answer)).toEqual({ text, bad }))
})

describe('following the program scan', () => {
  it.each([
    ['a first answer: no scan', false, { scanning: false }, { scanning: false, show: false, ended: false, again: false }],
    ['a first answer: a scan runs', false, { scanning: true }, { scanning: true, show: true, ended: false, again: true }],
    ['the scan goes on', true, { scanning: true }, { scanning: true, show: true, ended: false, again: true }],
    ['the scan ended', true, { scanning: false }, { scanning: false, show: false, ended: true, again: false }],
    ['a failure during a scan', true, null, { scanning: true, show: undefined, ended: false, again: true }],
    ['a failure before any answer', false, null, { scanning: false, show: undefined, ended: false, again: true }],
  ])('%s', (_, was, answer, step) => expect(scanPollStep(was, answer)).toEqual(step))
})
