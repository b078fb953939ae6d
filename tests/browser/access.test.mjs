// Every screen for everyone, against the real programs: axe-core on each screen and dialog
// at both widths, in the three themes with accents whose fills must give way to their
// text, in the list layout too; and the keyboard's paths: the skip link, dialogs that keep
// the focus inside and give it back.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { crc32, deflateSync } from 'node:zlib'
import { assertAccessible, contrastRatio, focusedGameInSight, headerAction, look as lookAt, Programs, readText, rgbOf, signIn, syncedGame, until } from './harness.mjs'

const programs = new Programs()
const password = 'correct horse battery'
const WIDTHS = [
  { width: 1280, height: 800 },
  { width: 390, height: 844 },
]
// The looks: a theme, an accent preset (Ember's gradient needs its first colour darkened
// under white text, Moss takes dark text), and the list layout once; every launcher's
// badge in its colour.
const LOOKS = [
  { theme: 'dark', badgeColors: true },
  { theme: 'light', accent: '#e0613a', accent2: '#8f1f3f', gradient: true, layout: 'list', badgeColors: true },
  { theme: 'oled', accent: '#7a8f3c', accent2: '#3f5a1c', badgeColors: true },
]
// Another PC's games from every store the launcher reads besides this PC's Steam.
const STORES = [
  ['epic:Fortnite', 'epic', 'Fortnite'],
  ['gog:1423049311', 'gog', 'Cyberpunk 2077'],
  ['ea:71067', 'ea', 'Mass Effect Legendary Edition'],
  ['ubisoft:635', 'ubisoft', 'Far Cry 3'],
  ['battlenet:prometheus', 'battlenet', 'Overwatch'],
  ['amazon:amzn1.adg.product.1', 'amazon', 'Fallout 76'],
  ['itch:1', 'itch', 'Celeste Classic'],
  ['xbox:forza', 'xbox', 'Forza Horizon 5'],
  ['epic:Hades', 'heroic', 'Hades'],
  ['lutris:osu', 'lutris', 'osu!'],
]
let site, admin, shareLink, opened

before(async () => {
  site = await programs.startServer()
  // What the program asks the system to open (Steam's links) is written down.
  opened = join(programs.dir, 'opened')
  await programs.startLauncher(site, { 'xdg-open': `echo "$@" >> '${opened}'` })
  await programs.browser()
  admin = await programs.account('admin', password)
  const other = await programs.call('POST', '/api/library/sync', {
    cookie: admin,
    body: { games: STORES.map(([gid, source, title]) => syncedGame(gid, source, title)), sources: STORES.map((s) => s[1]) },
  })
  assert.equal(other.status, 200, other.text)
  const share = await programs.call('POST', '/api/share', { cookie: admin })
  assert.equal(share.status, 200)
  shareLink = `${site}/s/${share.json.token}`
})
after(() => programs.stop())

// Opens a dialog with the button of that name, checks it, and closes it with Escape.
async function checkDialog(page, button, where, inside = async () => {}) {
  await headerAction(page, button)
  const dialog = page.getByRole('dialog')
  await dialog.waitFor()
  await assertAccessible(page, where)
  await inside(dialog)
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
}

test('no accessibility findings on any screen, at both widths, in every theme', async () => {
  for (const look of LOOKS) {
    const put = await programs.call('PUT', '/api/settings', { cookie: admin, body: { layout: 'grid', ...look } })
    assert.equal(Math.floor(put.status / 100), 2)
    for (const viewport of WIDTHS) {
      const at = `${look.theme} at ${viewport.width} px`
      const app = await programs.appSignedIn('admin', password, viewport)
      await app.reload()
      await app.locator('.open-game').first().waitFor()
      const chips = await app.getByRole('group', { name: 'Launchers' }).getByRole('button').allTextContents()
      for (const label of ['Steam', 'Epic', 'GOG', 'EA', 'Ubisoft', 'Battle.net', 'Amazon', 'itch', 'Xbox']) assert.ok(chips.includes(label), `${label} in ${chips}`)
      await lookAt(app, `the app's library, ${at}`)
      await app.locator('.open-game').first().click()
      await app.getByRole('dialog').waitFor()
      await assertAccessible(app, `a game's dialog, ${at}`)
      await app.keyboard.press('Escape')
      await app.getByRole('dialog').waitFor({ state: 'detached' })
      await checkDialog(app, 'Help', `help, ${at}`)
      await checkDialog(app, 'Add game', `adding a game, ${at}`)
      await checkDialog(app, 'Friends', `friends, ${at}`)
      await checkDialog(app, 'Share library', `sharing, ${at}`)
      await checkDialog(app, 'Settings', `settings, ${at}`, async (dialog) => {
        for (const tab of await dialog.getByRole('tab').all()) {
          await tab.click()
          await lookAt(app, `settings tab ${await tab.textContent()}, ${at}`)
        }
      })
      await app.close()

      const web = await programs.websiteAs(admin, viewport)
      await web.locator('.card, .row').first().waitFor()
      await assertAccessible(web, `the website's library, ${at}`)
      await web.goto(shareLink)
      await web.locator('.card, .row, .empty').first().waitFor()
      await assertAccessible(web, `a shared library, ${at}`)
      await web.context().close()
    }
  }
  // Signed out, the sign-in screen and the home page always wear the default look.
  for (const viewport of WIDTHS) {
    const page = await programs.page(viewport)
    await page.goto(`${site}/app`)
    await page.getByPlaceholder('Username').waitFor()
    await assertAccessible(page, `signing in at ${viewport.width} px`)
    await page.goto(`${site}/`)
    await page.locator('h1').waitFor()
    await assertAccessible(page, `the home page at ${viewport.width} px`)
    await page.context().close()
  }
})

test('the keyboard: the skip link first, and dialogs that keep the focus and give it back', async () => {
  await programs.call('PUT', '/api/settings', { cookie: admin, body: { theme: 'dark', layout: 'grid' } })
  const page = await programs.appSignedIn('admin', password)
  await page.reload()
  await page.locator('.open-game').first().waitFor()
  await page.keyboard.press('Tab')
  const skip = page.getByRole('link', { name: 'Skip to the library' })
  assert.ok(await skip.evaluate((el) => el === document.activeElement), 'the first Tab stop')
  await page.keyboard.press('Enter')
  await page.keyboard.press('Tab')
  assert.ok(
    await page.evaluate(() => document.getElementById('library').contains(document.activeElement)),
    'after the skip link, Tab goes on inside the library',
  )

  const settings = page.getByRole('button', { name: 'Settings', exact: true })
  await settings.focus()
  await page.keyboard.press('Enter')
  const dialog = page.getByRole('dialog', { name: 'Settings' })
  await dialog.waitFor()
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press(key)
      assert.ok(await dialog.evaluate((el) => el.contains(document.activeElement)), `${key} ${i + 1} stays in the dialog`)
    }
  }
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
  assert.ok(await settings.evaluate((el) => el === document.activeElement), 'the focus is back on the Settings button')

  // A game opened from its card by the keyboard gives the focus back to that card.
  const open = page.locator('.open-game').nth(1)
  const name = await open.getAttribute('aria-label')
  await open.focus()
  await page.keyboard.press('Enter')
  await page.getByRole('dialog', { name }).waitFor()
  await page.keyboard.press('Escape')
  await page.getByRole('dialog').waitFor({ state: 'detached' })
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), name)
  await page.close()
})

test('the games are one Tab stop that the arrows, Home/End and the page keys move through, drawn or not', async () => {
  const games = Array.from({ length: 400 }, (_, i) => ({
    gid: `epic:g${i}`,
    source: 'epic',
    title: `Game ${String(i).padStart(3, '0')}`,
    app_id: '',
    installed: false,
    size_bytes: 0,
    last_played: 0,
    playtime_min: 0,
    detail: '',
  }))
  // The other PC now has these alone.
  const sources = STORES.map((s) => s[1])
  const synced = await programs.call('POST', '/api/library/sync', { cookie: admin, body: { games, sources } })
  assert.equal(synced.status, 200)
  await programs.call('PUT', '/api/settings', { cookie: admin, body: { theme: 'dark', layout: 'grid' } })
  const page = await programs.appSignedIn('admin', password)
  await page.reload()
  await page.getByText(/· 404 games/).waitFor()
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null)
  // A key, then the wait for the focus to land where it should (a name, or a pattern),
  // in sight below the header.
  const press = async (key, name) => {
    await page.keyboard.press(key)
    const lands = (got) => (name instanceof RegExp ? name.test(got) : got === name)
    await until(`${key} to focus ${name}`, async () => lands(await focused()))
    await focusedGameInSight(page, key)
  }
  const inGames = () => page.evaluate(() => !!document.activeElement?.closest('.games'))

  // From the search field, Tab reaches the games once, and the next Tab leaves them.
  await page.getByRole('searchbox', { name: 'Search your games' }).focus()
  for (let i = 0; i < 12 && !(await inGames()); i++) await page.keyboard.press('Tab')
  assert.equal(await focused(), 'Untitled game', 'the first game (no title sorts first)')
  await page.keyboard.press('Tab')
  assert.equal(await inGames(), false, 'one Tab stop for all the games')
  await page.keyboard.press('Shift+Tab')
  assert.equal(await focused(), 'Untitled game')

  await press('ArrowRight', 'Dota 2')
  const columns = await page.locator('.games-row').first().locator('.open-game').count()
  // Down keeps the column: the second one of the next row.
  await press('ArrowDown', `Game ${String(columns - 1).padStart(3, '0')}`)
  assert.equal(await page.locator('.open-game[aria-label="Team Fortress 2"]').count(), 0, 'the last game is not drawn yet')
  await press('End', 'Team Fortress 2')
  const box = await page.locator('.open-game[aria-label="Team Fortress 2"]').boundingBox()
  assert.ok(box.y >= 0 && box.y + box.height <= 800 + 1, `scrolled into view: ${JSON.stringify(box)}`)
  await press('PageUp', /^Game \d{3}$/)
  await press('Home', 'Untitled game')

  // Enter opens, and Escape gives the focus back; Shift+Enter plays.
  await press('ArrowRight', 'Dota 2')
  await page.keyboard.press('Enter')
  await page.getByRole('dialog', { name: 'Dota 2' }).waitFor()
  await page.keyboard.press('Escape')
  await page.getByRole('dialog').waitFor({ state: 'detached' })
  assert.equal(await focused(), 'Dota 2')
  await press('End', 'Team Fortress 2')
  await page.keyboard.press('Shift+Enter')
  await page.getByRole('status').getByText('Starting Team Fortress 2...').waitFor()
  assert.ok(readText(opened).includes('steam://rungameid/440'))
  assert.equal(await page.getByRole('dialog').count(), 0, 'played, not opened')

  // Fewer columns draw the grid anew: the same game keeps the focus, in sight, and the
  // keys go on from it.
  await page.keyboard.press('PageUp')
  const before = await until('Page Up to a numbered game', async () => /^Game (\d{3})$/.exec(await focused())?.[1])
  await page.setViewportSize({ width: 560, height: 800 })
  await until('fewer columns', async () => (await page.locator('.games-row').first().locator('.open-game').count()) < columns)
  await until(`the focus back on Game ${before}`, async () => (await focused()) === `Game ${before}`)
  await focusedGameInSight(page, 'a resize')
  await press('ArrowRight', `Game ${String(Number(before) + 1).padStart(3, '0')}`)

  // The list: each row the keys reach is in sight too, the first one below the header.
  await programs.call('PUT', '/api/settings', { cookie: admin, body: { theme: 'dark', layout: 'list' } })
  await page.setViewportSize({ width: 1280, height: 800 })
  await page.reload()
  await page.getByText(/· 404 games/).waitFor()
  await page.locator('.open-game').first().focus()
  await press('End', 'Team Fortress 2')
  await press('Home', 'Untitled game')
  await press('PageDown', /^Game \d{3}$/)
  await press('ArrowDown', /^Game \d{3}$/)
  await press('PageUp', /^(Game \d{3}|Dota 2|Untitled game)$/)
  await page.close()
})

test('at 200 % zoom nothing scrolls sideways, and with reduced motion nothing moves', async () => {
  await programs.call('PUT', '/api/settings', { cookie: admin, body: { theme: 'dark', layout: 'grid' } })
  // A 1,280 by 800 window at 200 %: a CSS viewport of 640 by 400.
  const zoomed = { width: 640, height: 400 }
  const sideways = (page) => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth)
  const app = await programs.appSignedIn('admin', password, zoomed)
  await app.emulateMedia({ reducedMotion: 'reduce' })
  await app.reload()
  await app.locator('.open-game').first().waitFor()
  assert.equal(await sideways(app), 0, 'the library')
  await app.locator('.card').nth(1).hover()
  assert.deepEqual(await app.evaluate(() => document.getAnimations().length), 0, 'a card under the pointer stays still')
  for (const button of ['Help', 'Settings', 'Friends', 'Share library', 'Add game']) {
    await app.getByRole('button', { name: button, exact: true }).first().click()
    await app.getByRole('dialog').waitFor()
    assert.equal(await sideways(app), 0, button)
    assert.equal(await app.evaluate(() => document.getAnimations().length), 0, `${button} opens without moving`)
    await app.keyboard.press('Escape')
    await app.getByRole('dialog').waitFor({ state: 'detached' })
  }
  await app.close()

  const web = await programs.page(zoomed)
  for (const path of ['/', '/app', new URL(shareLink).pathname]) {
    await web.goto(`${site}${path}`)
    await web.locator('h1').first().waitFor()
    assert.equal(await sideways(web), 0, path)
  }
  await web.context().close()
})

test('with the keyboard alone: sign in, find a game, open it, play it, change a setting, close everything', async () => {
  await programs.call('PUT', '/api/settings', { cookie: admin, body: { theme: 'dark', layout: 'grid' } })
  const page = await programs.appSignedIn('admin', password)
  // Any press of a pointer, on any page this tab loads from here on, is noted.
  await page.addInitScript(() => {
    for (const type of ['pointerdown', 'mousedown']) window.addEventListener(type, () => sessionStorage.setItem('pointer', 'used'), true)
  })
  await page.reload()
  await page.locator('.open-game').first().waitFor()
  // The focused control's name: its label, or the text it shows to everyone.
  const focused = () =>
    page.evaluate(() => {
      const el = document.activeElement
      if (!el || el.getAttribute('aria-label')) return el?.getAttribute('aria-label') ?? null
      const copy = el.cloneNode(true)
      copy.querySelectorAll('[aria-hidden="true"]').forEach((n) => n.remove())
      return copy.textContent.trim()
    })
  // Tab (or Shift+Tab) until the focus is on `name`; at most 40 presses.
  const tabTo = async (name, key = 'Tab') => {
    for (let i = 0; i < 40 && (await focused()) !== name; i++) await page.keyboard.press(key)
    assert.equal(await focused(), name)
  }

  await tabTo('Log out admin')
  await page.keyboard.press('Enter')
  await page.getByPlaceholder('Username').waitFor()
  // The username field has the focus.
  await page.keyboard.type('admin')
  await page.keyboard.press('Tab')
  await page.keyboard.type(password)
  await page.keyboard.press('Enter')
  await page.getByText(/^admin · \d+ games/).waitFor()

  await page.keyboard.press('/')
  await page.keyboard.type('portal')
  await tabTo('Portal 2')
  await page.keyboard.press('Enter')
  const dialog = page.getByRole('dialog', { name: 'Portal 2' })
  await dialog.waitFor()
  await tabTo('Play')
  await page.keyboard.press('Enter')
  await page.getByRole('status').getByText('Starting Portal 2...').waitFor()
  await until('Steam to be asked', () => readText(opened).includes('steam://rungameid/620'))
  if (await dialog.count()) await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })

  await tabTo('Settings', 'Shift+Tab')
  await page.keyboard.press('Enter')
  await page.getByRole('dialog', { name: 'Settings' }).waitFor()
  await tabTo('Light')
  await page.keyboard.press('Enter')
  await until('the light theme', () => page.evaluate(() => document.documentElement.dataset.theme === 'light'))
  // The focus ring, white by default like the accent, turns dark enough to see on the light page.
  const [outline, pageColour] = await page.evaluate(() => [
    getComputedStyle(document.activeElement).outlineColor,
    getComputedStyle(document.body).backgroundColor,
  ])
  const ring = contrastRatio(rgbOf(outline), rgbOf(pageColour))
  assert.ok(ring >= 3, `the focus ring stands out ${ring.toFixed(2)}:1`)
  await page.keyboard.press('Escape')
  await page.getByRole('dialog').waitFor({ state: 'detached' })
  assert.equal(await focused(), 'Settings', 'back where it started')
  assert.equal(await page.evaluate(() => sessionStorage.getItem('pointer')), null, 'no pointer was used')
  await page.close()
})

// A picture of one colour, as a PNG.
function solidPNG(size, rgb) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(4)
    head.writeUInt32BE(data.length)
    const body = Buffer.concat([Buffer.from(type), data])
    const crc = Buffer.alloc(4)
    crc.writeUInt32BE(crc32(body))
    return Buffer.concat([head, body, crc])
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(size, 0)
  header.writeUInt32BE(size, 4)
  header[8] = 8 // bits per channel
  header[9] = 2 // RGB
  const line = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: size * 3 }, (_, i) => rgb[i % 3]))])
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.concat(Array(size).fill(line)))), chunk('IEND', Buffer.alloc(0))])
}

test('a background picture, white under the dark theme or black under the light one, never lowers the contrast', async () => {
  for (const [theme, rgb] of [
    ['dark', [255, 255, 255]],
    ['light', [0, 0, 0]],
  ]) {
    const up = await fetch(`${site}/api/background`, {
      method: 'PUT',
      headers: { 'X-TK': '1', 'Content-Type': 'image/png', Cookie: admin },
      body: solidPNG(64, rgb),
    })
    assert.equal(up.status, 204)
    // Not darkened at all by the user's choice.
    await programs.call('PUT', '/api/settings', { cookie: admin, body: { theme, layout: 'grid', bgVersion: Date.now(), bgDim: 0 } })
    for (const viewport of WIDTHS) {
      const app = await programs.appSignedIn('admin', password, viewport)
      await app.reload()
      await app.locator('.open-game').first().waitFor()
      const at = `a ${theme} page on a picture at ${viewport.width} px`
      // axe-core leaves text over a picture unjudged, so the colour behind the games' text
      // is worked out here: the dim layer, as the browser draws it, over the one colour.
      // (Either element may be drawn again meanwhile: a missing one is a ratio of 0, and
      // the wait goes on.)
      const ratio = async () => {
        const found = await app.evaluate(() => {
          const layer = document.querySelector('.bg-dim')
          const meta = document.querySelector('.card-info .meta')
          if (!layer || !meta) return null
          const style = getComputedStyle(layer)
          return [style.opacity, style.backgroundColor, getComputedStyle(meta).color]
        })
        if (!found) return 0
        const [opacity, dim, text] = found
        const a = Number(opacity)
        const behind = rgbOf(dim).map((c, i) => a * c + (1 - a) * rgb[i])
        return contrastRatio(rgbOf(text), behind)
      }
      await until(`the picture to be darkened enough, ${at}`, async () => (await ratio()) >= 4.5)
      await assertAccessible(app, `the library on ${at}`)
      await app.close()
    }
  }
  await fetch(`${site}/api/background`, { method: 'DELETE', headers: { 'X-TK': '1', Cookie: admin } })
  await programs.call('PUT', '/api/settings', { cookie: admin, body: { theme: 'dark', bgVersion: 0, bgDim: 55 } })
})

test('two accounts signed in one after the other in one browser each see their own background', async () => {
  const bea = await programs.account('bea', password)
  // The same version for both: nothing but the address keeps the two apart.
  const pictures = { admin: [[200, 40, 40], admin], bea: [[40, 40, 200], bea] }
  for (const [rgb, cookie] of Object.values(pictures)) {
    const up = await fetch(`${site}/api/background`, {
      method: 'PUT',
      headers: { 'X-TK': '1', 'Content-Type': 'image/png', Cookie: cookie },
      body: solidPNG(16, rgb),
    })
    assert.equal(up.status, 204)
    await programs.call('PUT', '/api/settings', { cookie, body: { bgVersion: 7 } })
  }
  // The picture the page shows, as the browser gives it to the page: one pixel of it.
  const shown = (page) =>
    page.evaluate(async () => {
      const img = new Image()
      img.src = getComputedStyle(document.querySelector('.bg-picture')).backgroundImage.slice(5, -2)
      await img.decode()
      const g = Object.assign(document.createElement('canvas'), { width: 1, height: 1 }).getContext('2d')
      g.drawImage(img, 0, 0, 1, 1)
      return [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)]
    })
  const page = await programs.page()
  await page.goto(`${site}/app`)
  for (const name of ['admin', 'bea', 'admin']) {
    await page.getByPlaceholder('Username').waitFor()
    await signIn(page, name, password)
    await page.locator('.bg-picture').waitFor()
    const [want] = pictures[name]
    const got = await shown(page)
    assert.ok(got.every((c, i) => Math.abs(c - want[i]) <= 8), `${name} sees ${got}, not their own ${want}`)
    await assertAccessible(page, `the library of ${name} on a picture`)
    await page.getByTitle('Log out').click()
  }
  await page.context().close()
  for (const [, cookie] of Object.values(pictures)) {
    await fetch(`${site}/api/background`, { method: 'DELETE', headers: { 'X-TK': '1', Cookie: cookie } })
    await programs.call('PUT', '/api/settings', { cookie, body: { bgVersion: 0 } })
  }
})
