import { describe, expect, it } from 'vitest'
import { heldInputs, inputsToAct } from './controller.js'

const pad = (pressed = [], axes = [0, 0, 0, 0]) => ({
  buttons: Array.from({ length: 17 }, (_, i) => ({ pressed: pressed.includes(i) })),
  axes,
})

describe('controller', () => {
  it.each([
    ['A and B', [pad([0, 1])], ['a', 'b']],
    ['the direction pad', [pad([12, 15])], ['up', 'right']],
    ['the left stick leaning', [pad([], [-0.9, 0.7])], ['left', 'down']],
    ['the left stick near the middle', [pad([], [0.3, -0.4])], []],
    ['the shoulders, View and Start', [pad([4, 5, 8, 9])], ['lb', 'rb', 'view', 'start']],
    ['two pads at once', [pad([2]), pad([3])], ['x', 'y']],
  ])('reads %s', (_, pads, want) => expect([...heldInputs(pads)].sort()).toEqual([...want].sort()))

  it('repeats a held direction after 400 ms, then every 120 ms; a button acts once a press', () => {
    const timers = new Map()
    const at = (t, ...held) => inputsToAct(new Set(held), timers, t)
    expect(at(0, 'right', 'a')).toEqual(['right', 'a'])
    expect(at(16, 'right', 'a')).toEqual([])
    expect(at(399, 'right', 'a')).toEqual([])
    expect(at(400, 'right', 'a')).toEqual(['right'])
    expect(at(500, 'right', 'a')).toEqual([])
    expect(at(520, 'right', 'a')).toEqual(['right'])
    expect(at(640, 'right')).toEqual(['right'])
    // Let go and pressed again: at once, and the wait starts over.
    expect(at(650)).toEqual([])
    expect(at(660, 'right', 'a')).toEqual(['right', 'a'])
    expect(at(800, 'right')).toEqual([])
    expect(at(1060, 'right')).toEqual(['right'])
  })
})
