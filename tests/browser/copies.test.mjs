// One card per game: copies on several launchers, synced through the account server
// from another PC, beside a copy this PC has installed; split, joined, and shown apart.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { headerAction, look, Programs, readText, syncedGame as game, until } from './harness.mjs'

const programs = new Programs()
const password = 'correct horse battery'
let cookie, home

before(async () => {
  const site = await programs.startServer()
  cookie = await programs.account('player', password)
  const synced = await programs.call('POST', '/api/library/sync', {
    cookie,
    body: {
      games: [
        game('steam:782330', 'steam', 'DOOM Eternal', { installed: false, playtime_min: 600 }),
        game('epic:doom', 'epic', 'DOOM Eternal™', { installed: false, playtime_min: 30 }),
        game('prism:fabric', 'prism', 'Fabric'),
        game('modrinth:fabric', 'modrinth', 'Fabric'),
      ],
      sources: ['steam', 'epic', 'prism', 'modrinth'],
    },
  })
  assert.equal(synced.status, 200)
  // A friend who has DOOM Eternal too, from another store.
  const friend = await programs.account('friend', password)
  await programs.call('POST', '/api/library/sync', {
    cookie: friend,
    body: { games: [game('steam:x', 'steam', 'Doom Eternal'), game('steam:y', 'steam', 'Quake')], sources: ['steam'] },
  })
  await programs.call('POST', '/api/friends', { cookie: friend, body: { username: 'player' } })
  const me = (await programs.call('GET', '/api/me', { cookie: friend })).json.user.id
  assert.equal((await programs.call('POST', `/api/friends/${me}/accept`, { cookie })).status, 204)

  // This PC has DOOM Eternal installed as a hand-added program.
  home = join(programs.dir, 'home')
  const exe = programs.windowsProgram(join(home, 'Games', 'DOOMEternal.exe'), {
    body: `echo started >> '${join(home, 'doom-ran')}'`,
  })
  await programs.startLauncher(site, {}, { custom: [{ gid: 'custom:doom', title: 'DOOM Eternal', path: exe, args: '' }] })
  await programs.browser()
})
after(() => programs.stop())

const signedIn = (viewport) => programs.appSignedIn('player', password, viewport)
// The cards of this suite's games (the launcher also finds its fixture Steam games: four more).
const cards = async (page) => (await page.locator('.games .card-title').allTextContents()).filter((t) => /doom|fabric/i.test(t))
const badgesOf = (card) => card.locator('.badge').allTextContents()

test('copies on three launchers are one card that plays the installed one; instances stay apart', async () => {
  const page = await signedIn()
  await page.getByText('player · 7 games').waitFor()
  assert.deepEqual(await cards(page), ['DOOM Eternal', 'Fabric', 'Fabric'])
  const doom = page.locator('.card', { hasText: 'DOOM Eternal' })
  assert.deepEqual(await badgesOf(doom), ['Custom', 'Steam', 'Epic'])
  // Each launcher's chip shows the game.
  for (const chip of ['Steam', 'Epic', 'Custom']) {
    await page.getByRole('group', { name: 'Launchers' }).getByRole('button', { name: new RegExp(`^${chip}`) }).click()
    assert.deepEqual(await cards(page), ['DOOM Eternal'], chip)
  }
  await page.getByRole('group', { name: 'Launchers' }).getByRole('button', { name: /^All/ }).click()
  await look(page, 'copies-grid')

  await doom.hover()
  await doom.getByRole('button', { name: 'Play DOOM Eternal' }).click()
  await until('the installed copy to start', () => readText(join(home, 'doom-ran')).includes('started'))

  await doom.getByRole('button', { name: 'DOOM Eternal', exact: true }).click({ position: { x: 12, y: 12 } })
  const dialog = page.getByRole('dialog', { name: 'DOOM Eternal' })
  const copies = dialog.locator('.copy-list li')
  await copies.first().waitFor()
  assert.equal(await copies.count(), 3)
  assert.deepEqual(await copies.locator('.badge').allTextContents(), ['Custom', 'Steam', 'Epic'])
  assert.match(await copies.nth(1).textContent(), /Not installed/)
  assert.ok((await dialog.locator('.facts div').allTextContents()).includes('Play time11 h'), 'the copies’ play time summed')
  await look(page, 'copies-dialog')
  await page.close()
})

test('"Not the same game" splits a copy off, and "Same game as..." joins it again', async () => {
  const page = await signedIn()
  await page.locator('.card', { hasText: 'DOOM Eternal' }).getByRole('button', { name: 'DOOM Eternal', exact: true }).click({ position: { x: 12, y: 12 } })
  let dialog = page.getByRole('dialog', { name: 'DOOM Eternal' })
  await dialog.getByRole('button', { name: 'Not the same game (Epic copy)' }).click()
  await page.getByText('player · 8 games').waitFor()
  assert.deepEqual(await cards(page), ['DOOM Eternal', 'DOOM Eternal™', 'Fabric', 'Fabric'])
  await dialog.getByRole('button', { name: 'Close' }).click()

  // The Epic copy, by keyboard: it joins the Steam one by the owner's word.
  await page.locator('.card', { hasText: 'DOOM Eternal™' }).getByRole('button', { name: 'DOOM Eternal™', exact: true }).click({ position: { x: 12, y: 12 } })
  dialog = page.getByRole('dialog', { name: 'DOOM Eternal™' })
  await dialog.getByRole('button', { name: 'Same game as...' }).click()
  const search = dialog.getByRole('searchbox', { name: 'Same game as' })
  await search.fill('doom')
  const choices = dialog.getByRole('list', { name: 'Games to join' }).getByRole('button')
  assert.deepEqual(await choices.allTextContents(), ['CustomDOOM Eternal', 'SteamDOOM Eternal'])
  await look(page, 'copies-same-game')
  await choices.nth(1).focus()
  await page.keyboard.press('Enter')
  await page.getByText('player · 7 games').waitFor()
  assert.deepEqual(await cards(page), ['DOOM Eternal', 'Fabric', 'Fabric'])
  await page.close()
})

test('favourite of a game of copies is one change; a note is saved as typed and found by search', async () => {
  const page = await signedIn()
  const changes = []
  page.on('request', (r) => r.method() === 'PATCH' && changes.push(new URL(r.url()).pathname))
  await page.locator('.card', { hasText: 'DOOM Eternal' }).getByRole('button', { name: 'DOOM Eternal', exact: true }).click({ position: { x: 12, y: 12 } })
  const dialog = page.getByRole('dialog', { name: 'DOOM Eternal' })
  await dialog.getByRole('button', { name: 'Add to favourites' }).click()
  await dialog.getByRole('button', { name: 'Favourite', exact: true }).waitFor()
  assert.deepEqual(changes, ['/api/library'])
  const favourites = (await programs.call('GET', '/api/library', { cookie })).json.filter((g) => g.favourite).map((g) => g.gid)
  assert.deepEqual(favourites.sort(), ['custom:doom', 'epic:doom', 'steam:782330'])

  await dialog.getByLabel('Notes').fill('Nightmare run, slayer gates left')
  await until('the note to be saved', async () =>
    (await programs.call('GET', '/api/library', { cookie })).json.some((g) => g.notes === 'Nightmare run, slayer gates left'),
  )
  await look(page, 'copies-notes')
  await page.keyboard.press('Escape')
  await page.getByLabel('Search your games').fill('slayer')
  await until('the search by the note', async () => (await page.locator('.games .card-title').allTextContents()).join() === 'DOOM Eternal')
  await page.close()
})

test('a friend’s game you have on another store is marked, and the switch shows every entry alone', async () => {
  const page = await signedIn({ width: 390, height: 844 })
  await page.getByRole('button', { name: 'Friends' }).click()
  await page.getByRole('dialog', { name: 'Friends' }).locator('.person', { hasText: 'friend' }).getByRole('button', { name: 'See games' }).click()
  await page.locator('.friend-bar', { hasText: '2 games · 1 you both have' }).waitFor()
  assert.deepEqual(await page.locator('.card:has(.have) .card-title').allTextContents(), ['Doom Eternal'])
  await page.getByRole('button', { name: 'My library' }).click()

  await headerAction(page, 'Settings')
  const settings = page.getByRole('dialog', { name: 'Settings' })
  await settings.getByRole('tab', { name: 'Library' }).click()
  await look(page, 'copies-settings')
  await settings.getByRole('switch', { name: /One card per game/ }).click()
  await settings.getByRole('button', { name: 'Close' }).click()
  await page.getByText('player · 9 games').waitFor()
  // Tall enough for every card to be drawn below the phone's toolbar.
  await page.setViewportSize({ width: 390, height: 1800 })
  await until('every card', async () => (await cards(page)).length === 5)
  assert.deepEqual(await cards(page), ['DOOM Eternal', 'DOOM Eternal', 'DOOM Eternal™', 'Fabric', 'Fabric'])
  await page.close()
})
