// Collections, changing many games at once and the random pick, on the website against
// a real account server.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { focusedGameInSight, headerAction, look, Programs, syncedGame as game, until } from './harness.mjs'

const programs = new Programs()
let cookie

// Forty co-op games, twenty solo ones; every third solo game installed.
const COOP = Array.from({ length: 40 }, (_, i) => game(`steam:${100 + i}`, 'steam', `Coop ${i + 1}`, { installed: false }))
const SOLO = Array.from({ length: 20 }, (_, i) => game(`epic:solo${i}`, 'epic', `Solo ${i + 1}`, { installed: i % 3 === 0 }))

before(async () => {
  await programs.startServer()
  cookie = await programs.account('player', 'correct horse battery')
  const synced = await programs.call('POST', '/api/library/sync', {
    cookie,
    body: { games: [...COOP, ...SOLO], sources: ['steam', 'epic'] },
  })
  assert.equal(synced.status, 200)
  await programs.browser()
})
after(() => programs.stop())

const library = async () => (await programs.call('GET', '/api/library', { cookie })).json
const titles = (page) => page.locator('.games .card-title').allTextContents()
// The requests that change something, as "METHOD /path".
function changes(page) {
  const seen = []
  page.on('request', (r) => r.method() !== 'GET' && seen.push(`${r.method()} ${new URL(r.url()).pathname}`))
  return seen
}
const focusedName = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent)

test('forty games picked by keyboard and Select all go into a new collection in one request, which then filters', async () => {
  const page = await programs.websiteAs(cookie)
  await page.getByText('Coop 1', { exact: true }).waitFor()
  const sent = changes(page)
  const select = page.getByRole('button', { name: 'Select', exact: true })
  await select.click()
  assert.equal(await select.getAttribute('aria-pressed'), 'true')
  const bar = page.getByRole('group', { name: 'Selection' })

  // Space picks, Shift+Enter picks every game from the last one picked; nothing opens.
  const first = page.getByRole('button', { name: 'Coop 1', exact: true })
  await first.focus()
  await page.keyboard.press('Space')
  await page.keyboard.press('ArrowRight')
  await page.keyboard.press('ArrowRight')
  await page.keyboard.press('Shift+Enter')
  await bar.getByText('3 selected').waitFor()
  assert.deepEqual(await page.locator('.card.selected .card-title').allTextContents(), ['Coop 1', 'Coop 2', 'Coop 3'])
  await page.keyboard.press('Enter')
  await bar.getByText('2 selected').waitFor()
  assert.equal(await page.getByRole('dialog').count(), 0, 'nothing opened')
  assert.equal(await page.getByRole('button', { name: 'Coop 2', exact: true }).getAttribute('aria-pressed'), 'true')
  await look(page, 'selection-picked')

  // Select all takes what the filter shows.
  await page.getByLabel('Search your games').fill('coop')
  await bar.getByRole('button', { name: 'Select all' }).click()
  await bar.getByText('40 selected').waitFor()
  // The games the keys reach stay clear of the bar at the bottom.
  await page.locator('.open-game').first().focus()
  for (const key of ['End', 'PageUp', 'PageDown']) {
    const from = await focusedName(page)
    await page.keyboard.press(key)
    await until(`${key} to move the focus`, async () => (await focusedName(page)) !== from)
    await focusedGameInSight(page, key)
  }
  // The bar's actions follow by Tab, the menu by the arrow keys.
  await bar.getByRole('button', { name: 'Show', exact: true }).focus()
  await page.keyboard.press('Tab')
  assert.equal(await focusedName(page), 'Add to collection')
  await page.keyboard.press('Enter')
  const menu = page.getByRole('menu', { name: 'Add to collection' })
  await menu.waitFor()
  await look(page, 'selection-menu')
  await page.keyboard.press('End')
  await page.keyboard.press('Enter')
  const naming = page.getByRole('dialog', { name: 'New collection' })
  await naming.getByLabel('Name').fill(' Co-op ')
  await look(page, 'selection-new-collection')
  await page.keyboard.press('Enter')
  await page.getByText('Added 40 games to Co-op').waitFor()
  // The toast comes with the answer; the dialog closes once the library is read again.
  await naming.waitFor({ state: 'detached' })
  const made = (await programs.call('GET', '/api/collections', { cookie })).json
  assert.deepEqual(made.map((c) => [c.name, c.games.length]), [['Co-op', 40]])
  assert.deepEqual(sent, ['POST /api/collections', `POST /api/collections/${made[0].id}/games`])

  // Done gives the focus back to Select; the collection filters the library.
  await bar.getByRole('button', { name: 'Done' }).click()
  await bar.waitFor({ state: 'detached' })
  assert.equal(await focusedName(page), 'Select')
  await page.getByLabel('Search your games').fill('')
  const chooser = page.getByLabel('Collection', { exact: true })
  await until('the collection in the selector', async () => (await chooser.locator('option').allTextContents()).join() === 'All games,Co-op (40)')
  await chooser.selectOption({ label: 'Co-op (40)' })
  // The list settles on the collection from its first game (drawn in steps while it changes).
  await until('only the collection to show, from its first game', async () => {
    const shown = await titles(page)
    return shown.every((t) => t.startsWith('Coop')) && shown[0] === 'Coop 1'
  })

  // While a collection is chosen, picked games can leave it.
  await select.click()
  await page.getByRole('button', { name: 'Coop 1', exact: true }).click()
  await bar.getByRole('button', { name: 'Remove from collection' }).click()
  await page.getByText('Removed 1 game from Co-op').waitFor()
  // The toast comes with the answer; the count with the reload after it.
  await until('the count to follow', async () => (await chooser.locator('option').allTextContents()).join() === 'All games,Co-op (39)')
  await page.keyboard.press('Escape')
  await bar.waitFor({ state: 'detached' })
  await page.close()
})

test('hiding twenty games is one request and one reload of the library', async () => {
  const page = await programs.websiteAs(cookie, { width: 390, height: 844 })
  await page.getByLabel('Search your games').fill('solo')
  await page.getByText('Solo 1', { exact: true }).waitFor()
  const sent = changes(page)
  const reloads = []
  page.on('request', (r) => r.method() === 'GET' && new URL(r.url()).pathname === '/api/library' && reloads.push(r.url()))
  await page.getByRole('button', { name: 'Select', exact: true }).click()
  const bar = page.getByRole('group', { name: 'Selection' })
  await bar.getByRole('button', { name: 'Select all' }).click()
  await bar.getByText('20 selected').waitFor()
  await look(page, 'selection-phone')
  await bar.getByRole('button', { name: 'Hide', exact: true }).click()
  await page.getByText('Hid 20 games').waitFor()
  await page.getByText('No games here.').waitFor()
  assert.deepEqual(sent, ['PATCH /api/library'])
  assert.equal(reloads.length, 1)
  const hidden = (await library()).filter((g) => g.hidden).map((g) => g.gid)
  assert.deepEqual(hidden.sort(), SOLO.map((g) => g.gid).sort())

  const shown = await programs.call('PATCH', '/api/library', { cookie, body: { gids: hidden, hidden: false } })
  assert.equal(shown.status, 204)
  await page.close()
})

test('Surprise me opens the one game a filter shows, an installed one when any is, and waits for a filter that shows some', async () => {
  const page = await programs.websiteAs(cookie)
  await page.getByText('Coop 1', { exact: true }).waitFor()
  const surprise = page.getByRole('button', { name: 'Surprise me' })
  await page.getByLabel('Search your games').fill('coop 17')
  await surprise.click()
  const dialog = page.getByRole('dialog', { name: 'Coop 17' })
  await dialog.waitFor()
  await look(page, 'surprise-dialog')
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
  assert.equal(await focusedName(page), 'Surprise me')

  // Of the solo games, only the installed ones are picked.
  await page.getByLabel('Search your games').fill('solo')
  const installed = new Set(SOLO.filter((g) => g.installed).map((g) => g.title))
  for (let i = 0; i < 6; i++) {
    await surprise.click()
    const opened = page.getByRole('dialog')
    const name = await opened.locator('h2').textContent()
    assert.ok(installed.has(name), `${name} is installed`)
    await page.keyboard.press('Escape')
    await opened.waitFor({ state: 'detached' })
  }
  await page.getByLabel('Search your games').fill('no such game')
  assert.equal(await surprise.isDisabled(), true)
  await page.close()
})

test('the Library tab makes, renames and deletes collections, and a deleted one leaves its games', async () => {
  const page = await programs.websiteAs(cookie, { width: 390, height: 844 })
  await page.getByText('Coop 1', { exact: true }).waitFor()
  await headerAction(page, 'Settings')
  const settings = page.getByRole('dialog', { name: 'Settings' })
  await settings.getByRole('tab', { name: 'Library' }).click()
  const fresh = settings.getByLabel('Name of the new collection')
  await fresh.fill('Backlog')
  await fresh.press('Enter')
  await settings.getByText('Backlog', { exact: true }).waitFor()
  await fresh.fill('co-op')
  await fresh.press('Enter')
  await page.getByText('you already have a collection with that name').waitFor()

  // Renamed by keyboard: the focus goes back to the collection's Rename button.
  await settings.getByRole('button', { name: 'Rename Backlog' }).click()
  const renamed = settings.getByLabel('New name for Backlog')
  await renamed.fill('Later 2')
  await look(page, 'collections-settings')
  await renamed.press('Enter')
  await settings.getByRole('button', { name: 'Rename Later 2' }).waitFor()
  assert.equal(await focusedName(page), 'Rename Later 2')
  // Escape stops renaming without closing the dialog.
  await page.keyboard.press('Enter')
  await page.keyboard.press('Escape')
  assert.equal(await focusedName(page), 'Rename Later 2')
  assert.equal(await settings.count(), 1)

  await settings.getByRole('button', { name: 'Delete Co-op' }).click()
  await page.getByText('Deleted Co-op').waitFor()
  await settings.getByRole('button', { name: 'Delete Co-op' }).waitFor({ state: 'detached' })
  assert.deepEqual((await programs.call('GET', '/api/collections', { cookie })).json.map((c) => c.name), ['Later 2'])
  assert.equal((await library()).length, 60, 'the games stay')
  await page.close()
})
