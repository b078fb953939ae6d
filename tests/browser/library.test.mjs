// The library in a real browser: a library seeded through the account server's sync
// (a second PC of the same account) beside the games the launcher scans itself.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { drawnCovers, look, Programs, readText, signIn, syncedGame as game, until } from './harness.mjs'

const programs = new Programs()
const password = 'correct horse battery'
let site, home, cookie

const now = Math.floor(Date.now() / 1000)
// The other PC's games: titles that sort by numbers and accents, equal play times, a
// game to hide, a Prism instance found by its version, and launchers without folders.
const SEEDED = [
  game('steam:10', 'steam', 'Game 10', { last_played: now - 100, playtime_min: 30, size_bytes: 3e9 }),
  game('steam:9', 'steam', 'Game 9', { last_played: now - 100, playtime_min: 600, size_bytes: 1e9 }),
  game('epic:eclair', 'epic', 'Éclair', { last_played: now - 50, size_bytes: 5e9, installed: false }),
  game('prism:mods', 'prism', 'Modded Pack', { detail: 'Fabric 1.20.1', playtime_min: 90 }),
  game('roblox:player', 'roblox', 'Roblox'),
  game('minecraft:launcher', 'minecraft', 'Minecraft'),
  game('steam:777', 'steam', 'Secret Game'),
  game('custom:odd id', 'custom', 'Odd Id Game'),
]

before(async () => {
  site = await programs.startServer()
  const invite = programs.invite
  const reg = await programs.call('POST', '/api/register', { body: { invite, username: 'player', password } })
  assert.equal(reg.status, 200)
  cookie = reg.cookie
  const synced = await programs.call('POST', '/api/library/sync', {
    cookie,
    body: { games: SEEDED, sources: ['steam', 'epic', 'prism', 'roblox', 'minecraft', 'custom'] },
  })
  assert.equal(synced.status, 200)
  assert.equal((await programs.call('PATCH', '/api/library/steam%3A777', { cookie, body: { hidden: true } })).status, 204)

  home = join(programs.dir, 'home')
  const picked = join(home, 'Games', 'Star Game.exe')
  await programs.startLauncher(site, {
    zenity: `echo '${picked}'`,
    'xdg-open': `echo "$@" >> '${join(home, 'opened')}'`,
  })
  programs.windowsProgram(picked, { body: `echo "started $@" >> '${join(home, 'star-game-ran')}'` })
  await programs.browser()
  // The window signs in, which scans and syncs this PC; the game it knows only from
  // Steam's play history gets a name from the other PC.
  const page = await signedIn()
  await page.close()
  const named = await programs.call('PATCH', '/api/library/steam%3A70', { cookie, body: { title: 'Half-Life' } })
  assert.equal(named.status, 204)
})
after(() => programs.stop())

const signedIn = (viewport) => programs.appSignedIn('player', password, viewport)

const cardTitles = (page) => page.locator('.games .card-title').allTextContents()
const stat = (page, caption) => page.locator('.stat', { hasText: caption }).locator('strong').textContent()

test('statistics, chips, search and the five sort orders', async () => {
  const page = await signedIn()
  // The launcher's four scanned games join the other PC's seven shown ones.
  await page.getByText('player · 11 games').waitFor()
  assert.equal(await stat(page, 'Games in library'), '11', 'the hidden game is not counted')
  assert.equal(await stat(page, 'Steam / Epic / Prism / Roblox'), '6 / 1 / 1 / 1')
  const chips = await page.getByRole('group', { name: 'Launchers' }).getByRole('button').allTextContents()
  assert.deepEqual(chips, ['All', 'Steam', 'Epic', 'Prism', 'Roblox', 'Minecraft', 'Custom', 'Favourites'])
  await look(page, 'library-desktop')

  await page.getByRole('button', { name: 'Epic' }).click()
  assert.deepEqual(await cardTitles(page), ['Éclair'])
  await page.getByRole('button', { name: 'Epic' }).click()
  assert.equal((await cardTitles(page)).length, 11, 'the chosen chip again shows all')

  // Enter on a focused card opens it.
  await page.locator('.games').getByRole('button', { name: 'Dota 2', exact: true }).focus()
  await page.keyboard.press('Enter')
  await page.getByRole('dialog', { name: 'Dota 2' }).waitFor()
  await page.keyboard.press('Escape')
  await page.getByRole('dialog', { name: 'Dota 2' }).waitFor({ state: 'detached' })

  await page.keyboard.press('/')
  await page.keyboard.type('  1.20 ')
  await until('the search', async () => (await cardTitles(page)).join() === 'Modded Pack')
  await page.keyboard.press('Escape')
  assert.equal(await page.getByPlaceholder('Search your games...').inputValue(), '')

  const sorts = {
    'Name A–Z': ['Dota 2', 'Éclair', 'Game 9', 'Game 10', 'Half-Life', 'Minecraft', 'Modded Pack', 'Odd Id Game', 'Portal 2', 'Roblox', 'Team Fortress 2'],
    'Recently played': ['Éclair', 'Game 9', 'Game 10', 'Half-Life', 'Dota 2', 'Minecraft', 'Modded Pack', 'Odd Id Game', 'Portal 2', 'Roblox', 'Team Fortress 2'],
    'Most played': ['Game 9', 'Modded Pack', 'Game 10', 'Half-Life', 'Dota 2', 'Éclair', 'Minecraft', 'Odd Id Game', 'Portal 2', 'Roblox', 'Team Fortress 2'],
    Biggest: ['Éclair', 'Game 10', 'Dota 2', 'Portal 2', 'Team Fortress 2', 'Game 9', 'Half-Life', 'Minecraft', 'Modded Pack', 'Odd Id Game', 'Roblox'],
    'Installed first': ['Dota 2', 'Game 9', 'Game 10', 'Minecraft', 'Modded Pack', 'Odd Id Game', 'Portal 2', 'Roblox', 'Team Fortress 2', 'Éclair', 'Half-Life'],
  }
  for (const [label, want] of Object.entries(sorts)) {
    await page.getByRole('combobox', { name: 'Sort' }).selectOption({ label })
    assert.deepEqual(await cardTitles(page), want, label)
  }
  await page.close()
})

test('the list layout, and hidden games when shown', async () => {
  const page = await signedIn()
  const saved = await page.evaluate(async () => {
    const r = await fetch('/api/settings', {
      method: 'PUT',
      headers: { 'X-TK': '1', 'Content-Type': 'application/json' },
      body: JSON.stringify({ layout: 'list', showHidden: true, badgeColors: true }),
    })
    return r.status
  })
  assert.equal(Math.floor(saved / 100), 2)
  await page.reload()
  await page.getByText('player · 12 games').waitFor()
  const secret = page.locator('.row', { hasText: 'Secret Game' })
  // A hidden game's picture fades; its text stays readable.
  assert.equal(await secret.locator('.row-art').evaluate((el) => getComputedStyle(el).opacity), '0.4')
  assert.equal(await secret.evaluate((el) => getComputedStyle(el).opacity), '1')
  assert.equal(await page.locator('.row').count(), 12)
  assert.deepEqual(
    await page.locator('.row', { hasText: 'Modded Pack' }).locator('.meta span').allTextContents(),
    ['Fabric 1.20.1', 'Never played'],
  )
  await look(page, 'library-list')
  await page.evaluate(() =>
    fetch('/api/settings', { method: 'PUT', headers: { 'X-TK': '1', 'Content-Type': 'application/json' }, body: '{}' }),
  )
  await page.close()
})

test('the detail dialog: facts, favourite, hide and rename go to the server', async () => {
  const page = await signedIn()
  await page.locator('.games').getByRole('button', { name: 'Odd Id Game', exact: true }).click()
  const dialog = page.getByRole('dialog', { name: 'Odd Id Game' })
  await dialog.waitFor()
  assert.equal(await dialog.getByRole('button', { name: 'Open folder' }).count(), 1)
  await dialog.getByRole('button', { name: 'Add to favourites' }).click()
  await dialog.getByRole('button', { name: 'Favourite', exact: true }).waitFor()
  await dialog.getByRole('button', { name: 'Rename' }).click()
  await dialog.getByLabel('Name').fill('Renamed Game')
  await dialog.getByLabel('Name').press('Enter')
  await page.getByRole('dialog', { name: 'Renamed Game' }).getByText('was: Odd Id Game').waitFor()
  await look(page, 'detail-desktop')
  // A cover of one's own (a drawn picture, saved as a JPEG), which the browser gets as the
  // WebP the server made of it; then back to the default.
  const renamed = page.getByRole('dialog', { name: 'Renamed Game' })
  const [drawn] = await drawnCovers(page, 1)
  const served = page.waitForResponse((r) => r.url().includes('/covers/') && r.status() === 200)
  await renamed
    .locator('input[type="file"]')
    .setInputFiles({ name: 'cover.jpg', mimeType: 'image/jpeg', buffer: drawn })
  await page.getByRole('status').getByText('Cover saved').waitFor()
  assert.equal((await served).headers()['content-type'], 'image/webp')
  await until('the cover drawn', () => renamed.locator('.detail-art img').evaluate((img) => img.complete && img.naturalWidth === 600))
  // The card behind the dialog, 240 pixels wide at one device pixel to one, draws the card
  // form: a third of the pixels.
  const cardArt = page.locator('.card', { has: page.locator('.open-game[data-gid="custom:odd id"]') }).locator('.cover img')
  await until('the card form drawn', () => cardArt.evaluate((img) => img.complete && img.naturalWidth > 0 && img.currentSrc.endsWith('&size=card')))
  await look(page, 'detail-own-cover')
  await renamed.getByRole('button', { name: 'Default cover' }).click()
  await renamed.getByRole('button', { name: 'Default cover' }).waitFor({ state: 'detached' })
  await page.getByRole('dialog', { name: 'Renamed Game' }).getByRole('button', { name: 'Hide' }).click()
  await page.getByRole('dialog', { name: 'Renamed Game' }).getByRole('button', { name: 'Unhide' }).waitFor()

  const library = (await programs.call('GET', '/api/library', { cookie })).json
  const entry = library.find((g) => g.gid === 'custom:odd id')
  assert.deepEqual([entry.favourite, entry.hidden, entry.custom_title], [true, true, 'Renamed Game'])
  await page.keyboard.press('Escape')
  await page.getByText('player · 10 games').waitFor()

  for (const [name, folder] of [['Roblox', false], ['Minecraft', false], ['Éclair', false], ['Game 9', true]]) {
    await page.locator('.games').getByRole('button', { name, exact: true }).click()
    const d = page.getByRole('dialog', { name })
    await d.waitFor()
    assert.equal(await d.getByRole('button', { name: 'Open folder' }).count(), folder ? 1 : 0, name)
    await d.getByRole('button', { name: 'Close' }).click()
    await d.waitFor({ state: 'detached' })
  }
  await page.close()
})

test('a game added by hand through the file picker, then played from its card', async () => {
  const page = await signedIn()
  await page.getByRole('button', { name: 'Add game' }).click()
  const dialog = page.getByRole('dialog', { name: 'Add a game' })
  assert.equal(await dialog.getByRole('button', { name: 'Add game' }).isDisabled(), true)
  await dialog.getByRole('button', { name: 'Browse...' }).click()
  await until('the picked file', async () => (await dialog.getByLabel('Game file').inputValue()).endsWith('Star Game.exe'))
  assert.equal(await dialog.getByLabel('Name').inputValue(), 'Star Game')
  await dialog.getByLabel('Start options').fill('-windowed')
  await dialog.getByRole('button', { name: 'Add game' }).click()
  await page.getByRole('status').getByText('Star Game added').waitFor()
  await page.getByText('player · 11 games').waitFor()

  const card = page.locator('.card', { hasText: 'Star Game' })
  await card.hover()
  await card.getByRole('button', { name: 'Play Star Game' }).click()
  await page.getByRole('status').getByText('Starting Star Game...').waitFor()
  await until('the game to run', () => readText(join(home, 'star-game-ran')).includes('started -windowed'))
  // A double-click on the card plays too, and opens nothing over it.
  await card.getByRole('button', { name: 'Star Game', exact: true }).dblclick({ position: { x: 12, y: 12 } })
  await until('the game to run again', () => readText(join(home, 'star-game-ran')).split('started').length === 3)
  await page.waitForTimeout(500) // past the wait for a second click
  assert.equal(await page.getByRole('dialog').count(), 0)
  await page.close()
})

test('a Steam game that is not installed offers Install, which opens Steam', async () => {
  const page = await signedIn()
  await page.locator('.games').getByRole('button', { name: 'Half-Life', exact: true }).click()
  const dialog = page.getByRole('dialog', { name: 'Half-Life' })
  assert.equal(await dialog.getByRole('button', { name: 'Open folder' }).count(), 0)
  await dialog.getByRole('button', { name: 'Install' }).click()
  // The program may first finish a rescan that the previous test's hand-added game started.
  await page.getByRole('status').getByText('Opening the installer for Half-Life').waitFor({ timeout: 60000 })
  await until('Steam to be asked', () => readText(join(home, 'opened')).includes('steam://install/70'), 60000)
  // A game this PC doesn't have can't be started here.
  await dialog.getByRole('button', { name: 'Close' }).click()
  await page.locator('.games').getByRole('button', { name: 'Game 9', exact: true }).click()
  await page.getByRole('dialog', { name: 'Game 9' }).getByRole('button', { name: 'Play', exact: true }).click()
  // The program rescans and syncs before it gives up on a game it doesn't know.
  await page.getByRole('status').getByText("this game isn't on this PC").waitFor({ timeout: 60000 })
  await page.close()
})

test('the website: no play buttons, the hint instead', async () => {
  const page = await programs.page({ width: 390, height: 844 })
  await page.goto(`${site}/app`)
  await signIn(page, 'player', password)
  await page.getByText('player · 11 games').waitFor()
  assert.equal(await page.locator('.hover-play').count(), 0)
  await look(page, 'library-phone')
  // Far down the list, so not drawn until searched for.
  await page.getByPlaceholder('Search your games...').fill('portal')
  await page.locator('.games').getByRole('button', { name: 'Portal 2', exact: true }).click()
  await page.getByText('Open the Tarnek Launcher app on your PC to play.').waitFor()
  assert.equal(await page.getByRole('button', { name: 'Play', exact: true }).count(), 0)
  await look(page, 'detail-phone')
  await page.context().close()
})

