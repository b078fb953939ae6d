// From the sofa: the program started with --big-screen, and a scripted controller (the
// page's Gamepad interface replaced before it loads) moving through 2,000 games.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { focusedGameInSight, holdPad as hold, look, pressPad as press, Programs, readText, scriptedPad, syncedGame as game, until } from './harness.mjs'

const programs = new Programs()
const password = 'correct horse battery'
let cookie, home

before(async () => {
  const site = await programs.startServer()
  cookie = await programs.account('player', password)
  const games = Array.from({ length: 2000 }, (_, i) => game(`steam:${5000 + i}`, 'steam', `Game ${i + 1}`, { installed: false }))
  const synced = await programs.call('POST', '/api/library/sync', { cookie, body: { games, sources: ['steam'] } })
  assert.equal(synced.status, 200)
  home = join(programs.dir, 'home')
  const exe = programs.windowsProgram(join(home, 'Games', 'couch.exe'), {
    body: `echo started >> '${join(home, 'couch-ran')}'`,
  })
  await programs.startLauncher(
    site,
    { 'xdg-open': `echo "$@" >> '${join(home, 'opened')}'` },
    { custom: [{ gid: 'custom:couch', title: 'Couch Co-op', path: exe, args: '' }] },
    ['--big-screen'],
  )
  await programs.browser()
})
after(() => programs.stop())

const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') || document.activeElement?.textContent)
const focusedRow = (page) => page.evaluate(() => Number(document.activeElement?.closest('.games-row')?.dataset.index ?? -1))
const big = (page) => page.evaluate(() => document.documentElement.dataset.bigScreen === 'on')

test('--big-screen opens the page in the big screen, clean for every reader, and the View button switches it', async () => {
  const page = await programs.appSignedIn('player', password)
  await page.getByText('Game 1', { exact: true }).waitFor()
  assert.equal(await big(page), true)
  assert.equal(await page.getByRole('button', { name: 'Big screen' }).getAttribute('aria-pressed'), 'true')
  const width = await page.locator('.games .card').first().evaluate((c) => c.getBoundingClientRect().width)
  assert.ok(width >= 260, `cards ${width} px wide`)
  assert.equal(await page.locator('.card-title').first().evaluate((t) => getComputedStyle(t).fontSize), '20px')
  await look(page, 'big-screen')
  await page.getByRole('button', { name: 'Big screen' }).click()
  assert.equal(await big(page), false)
  // Each layout has its own header; the switch pressed in one keeps the focus in the other.
  await until('the focus on the switch', async () => (await focused(page)) === 'Big screen')
  await page.keyboard.press('Enter')
  assert.equal(await big(page), true)
  await until('the focus on the switch', async () => (await focused(page)) === 'Big screen')
  await page.close()
})

test('a controller alone: through 2,000 games, open and close, launcher tabs, search, play, settings, and out of the big screen', async () => {
  // The app window's pages to come get the scripted pad.
  if (!programs.appContext) await (await programs.appPage()).close()
  await programs.appContext.addInitScript(scriptedPad)
  const page = await programs.appSignedIn('player', password)
  await page.getByText('Game 1', { exact: true }).waitFor()
  // The game only this PC knows comes with the program's scan, which may follow the page.
  await page.locator('.open-game[data-gid="steam:70"]').waitFor()
  await page.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')))

  // The first move takes the games' Tab stop; Right and Down move as the arrow keys do.
  await press(page, 'down')
  assert.equal(await page.locator('.open-game:focus').getAttribute('data-gid'), await page.locator('.open-game').first().getAttribute('data-gid'))
  await focusedGameInSight(page, 'the first move')
  // The first game is one this PC played but no longer has: X installs it.
  assert.equal(await page.locator('.open-game:focus').getAttribute('data-gid'), 'steam:70')
  await press(page, 'x')
  await until('Steam to be asked', () => readText(join(home, 'opened')).includes('steam://install/70'), 60000)
  await press(page, 'right')
  await press(page, 'down')
  assert.equal(await focusedRow(page), 1)
  assert.equal(await focused(page), await page.locator('.games-row[data-index="1"] .open-game').nth(1).getAttribute('aria-label'))
  await focusedGameInSight(page, 'right and down')
  // Held, the direction repeats, and the list draws the rows it reaches.
  await hold(page, 'down', true)
  await until('a row far down', async () => (await focusedRow(page)) >= 12)
  await hold(page, 'down', false)
  const far = await focused(page)
  await focusedGameInSight(page, 'a held direction')

  // A opens the game; the dialog is moved through and B closes it, back to its card.
  await press(page, 'a')
  const dialog = page.getByRole('dialog', { name: far })
  await dialog.waitFor()
  await look(page, 'big-screen-dialog')
  const inDialog = await focused(page)
  await press(page, 'down')
  assert.notEqual(await focused(page), inDialog)
  assert.ok(await dialog.evaluate((d) => d.contains(document.activeElement)), 'the focus stays in the dialog')
  await press(page, 'b')
  await dialog.waitFor({ state: 'detached' })
  assert.equal(await focused(page), far)
  await focusedGameInSight(page, 'B closing the dialog')

  // RB and LB go through the launcher tabs.
  const chip = (name) => page.getByRole('group', { name: 'Launchers' }).getByRole('button', { name: new RegExp(`^${name}`) })
  await press(page, 'rb')
  assert.equal(await chip('Steam').getAttribute('aria-pressed'), 'true')
  await press(page, 'rb')
  assert.equal(await chip('Custom').getAttribute('aria-pressed'), 'true')
  await press(page, 'lb')
  await press(page, 'lb')
  assert.equal(await chip('All').getAttribute('aria-pressed'), 'true')

  // Y goes to the search; X plays the game found there.
  await press(page, 'y')
  assert.equal(await focused(page), 'Search your games')
  await page.keyboard.type('couch')
  await page.getByText('Couch Co-op', { exact: true }).waitFor()
  for (let i = 0; i < 20 && !(await page.evaluate(() => document.activeElement?.classList.contains('open-game'))); i++)
    await press(page, 'down')
  assert.equal(await focused(page), 'Couch Co-op')
  // Up from the first row and Left from the first game leave the games, and come back.
  for (const [out, back] of [['up', 'down'], ['left', 'right']]) {
    await press(page, out)
    assert.ok(await page.evaluate(() => !document.activeElement?.classList.contains('open-game')), `${out} leaves the games`)
    await press(page, back)
    assert.equal(await focused(page), 'Couch Co-op')
    await focusedGameInSight(page, `${out} and ${back}`)
  }
  await press(page, 'x')
  await until('the game to start', () => readText(join(home, 'couch-ran')).includes('started'))

  // Start opens the settings, where the program's start in big screen is kept.
  await press(page, 'start')
  const settings = page.getByRole('dialog', { name: 'Settings' })
  await settings.waitFor()
  await settings.getByRole('tab', { name: 'App' }).click()
  const startBig = settings.getByRole('switch', { name: /Start in big screen/ })
  await startBig.click()
  await until('the setting to be stored', () => JSON.parse(readText(join(programs.launcherData, 'config.json'))).big_screen === true)
  await press(page, 'b')
  await settings.waitFor({ state: 'detached' })

  // View switches the big screen; B at the top level leaves it.
  await press(page, 'view')
  assert.equal(await big(page), false)
  await press(page, 'view')
  assert.equal(await big(page), true)
  // Out of the big screen the cards are smaller and more to a row: the game keeps the
  // focus, in sight.
  const first = page.locator('.open-game').first()
  await first.focus()
  const name = await first.getAttribute('aria-label')
  await press(page, 'b')
  assert.equal(await big(page), false)
  await until(`the focus back on ${name}`, async () => (await focused(page)) === name)
  await focusedGameInSight(page, 'leaving the big screen')
  await page.close()
})

test('on the website, the first press of a controller offers the big screen', async () => {
  const page = await programs.page()
  await page.addInitScript(scriptedPad)
  const [name, value] = cookie.split('=')
  await page.context().addCookies([{ name, value, url: programs.serverURL }])
  await page.goto(`${programs.serverURL}/app`)
  await page.getByText('Game 1', { exact: true }).waitFor()
  assert.equal(await big(page), false)
  await press(page, 'down')
  await page.getByText('Controller connected. Press View for the big screen.').waitFor()
  await press(page, 'view')
  assert.equal(await big(page), true)
  await look(page, 'big-screen-website')
  await page.close()
})
