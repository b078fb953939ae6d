import { describe, expect, it } from 'vitest'
import { moveFocus } from './Games.jsx'

// Ten games in rows of four (the last row holds two), a screen of two rows.
describe('moving the focus between games', () => {
  it.each([
    ['Right along a row', 'ArrowRight', 1, 2],
    ['Right from the end of a row to the next', 'ArrowRight', 3, 4],
    ['Right at the last game', 'ArrowRight', 9, 9],
    ['Left at the first game leaves the games', 'ArrowLeft', 0, null],
    ['Down keeps the column', 'ArrowDown', 1, 5],
    ['Down with no game below stays', 'ArrowDown', 7, 7],
    ['Up keeps the column', 'ArrowUp', 6, 2],
    ['Up on the first row leaves the games', 'ArrowUp', 2, null],
    ['Home', 'Home', 6, 0],
    ['End', 'End', 1, 9],
    ['Page Down by a screen', 'PageDown', 1, 9],
    ['Page Up by a screen', 'PageUp', 9, 1],
    ['Page Up near the top', 'PageUp', 5, 0],
    ['a key that moves nothing', 'a', 3, null],
  ])('%s', (_, key, from, to) => {
    expect(moveFocus(key, from, 10, 4, 2)).toBe(to)
  })

  it('goes up and down a list, where Left and Right move nothing', () => {
    expect(moveFocus('ArrowDown', 3, 10, 1, 5)).toBe(4)
    expect(moveFocus('ArrowUp', 0, 10, 1, 5)).toBeNull()
    expect(moveFocus('ArrowRight', 3, 10, 1, 5)).toBeNull()
    expect(moveFocus('PageDown', 3, 10, 1, 5)).toBe(8)
  })
})
