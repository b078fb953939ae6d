// Controllers, read through the browser's Gamepad interface with the standard mapping,
// turned into the same focus moves and actions as the keys. Loaded by useController when
// a pad is first there: the first screen has no need of it.

// Buttons of the standard mapping, by name.
const BUTTONS = { a: 0, b: 1, x: 2, y: 3, lb: 4, rb: 5, view: 8, start: 9, up: 12, down: 13, left: 14, right: 15 }
// The directions, and the arrow keys they are among the games and in menus.
const KEYS = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight' }
const STICK = 0.5 // how far the left stick must lean to count as a direction
export const REPEAT_AFTER_MS = 400
export const REPEAT_EVERY_MS = 120

// What the pads hold down now, as names: a button of any pad, and the left stick as
// directions.
export function heldInputs(pads) {
  const held = new Set()
  for (const pad of pads) {
    for (const [name, i] of Object.entries(BUTTONS)) if (pad.buttons[i]?.pressed) held.add(name)
    const [x = 0, y = 0] = pad.axes
    if (x <= -STICK) held.add('left')
    if (x >= STICK) held.add('right')
    if (y <= -STICK) held.add('up')
    if (y >= STICK) held.add('down')
  }
  return held
}

// The inputs that act at `now` (milliseconds): each one pressed since the last look, and
// each direction still held when it repeats (after 400 ms, then every 120 ms). `timers`
// (name -> when it next repeats) carries over from one look to the next.
export function inputsToAct(held, timers, now) {
  const act = []
  for (const name of [...timers.keys()]) if (!held.has(name)) timers.delete(name)
  for (const name of held) {
    if (!timers.has(name)) {
      act.push(name)
      timers.set(name, now + REPEAT_AFTER_MS)
    } else if (name in KEYS && now >= timers.get(name)) {
      act.push(name)
      timers.set(name, now + REPEAT_EVERY_MS)
    }
  }
  return act
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]'

// Whether the key went unhandled (no one prevented its default).
const press = (el, key, extra = {}) =>
  el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...extra }))

// Where the controller moves: inside the top dialog or open menu when there is one.
function scope() {
  const layers = document.querySelectorAll('[role="menu"], [role="dialog"]')
  return layers[layers.length - 1] ?? document.body
}

// The controls of the scope that Tab reaches, in order.
function tabStops(within) {
  return [...within.querySelectorAll(FOCUSABLE)].filter((el) => el.tabIndex >= 0 && el.getClientRects().length > 0)
}

// The previous or next control after the focused one, as Tab and Shift+Tab go.
function step(by) {
  const stops = tabStops(scope())
  if (!stops.length) return
  const at = stops.indexOf(document.activeElement)
  const to = at < 0 ? 0 : Math.max(0, Math.min(stops.length - 1, at + by))
  stops[to].focus()
}

// A direction: among the games as the arrow keys move; anywhere else, and Up or Left
// where the games leave that key to the page, to the previous or next control.
function move(direction) {
  const el = document.activeElement
  if (el?.closest?.('[role="menu"]')) return press(el, KEYS[direction])
  if (el?.classList?.contains('open-game')) {
    const handled = !press(el, KEYS[direction])
    if (handled || direction === 'down' || direction === 'right') return
  }
  if (!el || el === document.body) {
    const game = document.querySelector('.open-game[tabindex="0"]')
    return game ? game.focus() : step(1)
  }
  step(direction === 'up' || direction === 'left' ? -1 : 1)
}

// The launcher chip before or after the chosen one.
function nextChip(by) {
  const chips = [...document.querySelectorAll('[role="group"][aria-label="Launchers"] button:not(.fav)')]
  if (!chips.length) return
  const at = Math.max(0, chips.findIndex((c) => c.getAttribute('aria-pressed') === 'true'))
  chips[(at + by + chips.length) % chips.length].click()
}

// A selection list has no list to open from a controller: A takes the next choice.
function nextOption(select) {
  if (!select.options.length) return
  select.selectedIndex = (select.selectedIndex + 1) % select.options.length
  select.dispatchEvent(new Event('change', { bubbles: true }))
}

// Runs one input. `app` gives what the page decides: {bigScreen, setBigScreen, openSettings}.
export function runInput(name, app) {
  const el = document.activeElement
  if (name in KEYS) return move(name)
  switch (name) {
    case 'a':
      if (!el || el === document.body) return move('down')
      if (el.matches('button, a[href], [role="menuitem"], input[type="checkbox"], input[type="radio"]')) el.click()
      else if (el.tagName === 'SELECT') nextOption(el)
      else press(el, 'Enter')
      return
    case 'b': {
      // At the top level (no dialog, menu, selection or search text to close) B leaves
      // the big screen.
      const typed = el?.matches?.('input, textarea') && el.value
      const top = !typed && !document.querySelector('[role="dialog"], [role="menu"], .library.selecting')
      press(el ?? document.body, 'Escape')
      if (top && app.bigScreen) app.setBigScreen(false)
      return
    }
    case 'x':
      if (el?.classList?.contains('open-game')) press(el, 'Enter', { shiftKey: true })
      return
    case 'y':
      return document.querySelector('.search input')?.focus()
    case 'lb':
      return nextChip(-1)
    case 'rb':
      return nextChip(1)
    case 'start':
      return app.openSettings()
    case 'view':
      return app.setBigScreen(!app.bigScreen)
  }
}
