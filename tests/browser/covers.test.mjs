// Pictures for the games their launchers give none, in a real browser: a stand-in Steam
// store (its search) and picture server on loopback, counting what they are asked; the
// library's cards, "Find a picture" in the game's dialog by keyboard and by controller,
// and a phone's first screen.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { drawnCovers, look, pressPad, Programs, scriptedPad, syncedGame as game, until } from './harness.mjs'

const programs = new Programs()
const password = 'correct horse battery'
let cookie

// The store's names and the pictures of its apps.
const STORE = {
  'battlefield 2042': [[1517290, 'Battlefield™ 2042'], [1517291, 'Battlefield 2042 Soundtrack']],
  'anno 1800': [[916440, 'Anno® 1800'], [1107050, 'Anno 1800 - Season Pass'], [48240, 'Anno 2070'], [33250, 'Anno 1404']],
  'overwatch 2': [[2357570, 'Overwatch® 2']],
  'the sims 4': [[1222670, 'The Sims™ 4']],
  'far cry 6': [[2369390, 'Far Cry® 6']],
  'diablo iv': [[2344520, 'Diablo® IV']],
  'star game': [],
  'mass effect legendary edition': [[1328670, 'Mass Effect™ Legendary Edition']],
  'assassin s creed valhalla': [[2208920, "Assassin's Creed Valhalla"]],
  'world of warcraft': [],
  'need for speed unbound': [[1846380, 'Need for Speed™ Unbound']],
  'hades': [[1145360, 'Hades'], [1145350, 'Hades II']],
}
const asked = new Map() // term: times
const pictures = new Map() // app id: JPEG
let pictureHits = 0

function standIn() {
  return new Promise((ready) => {
    const server = createServer((req, res) => {
      const url = new URL(req.url, 'http://x')
      if (url.pathname === '/api/storesearch/') {
        const term = url.searchParams.get('term')
        asked.set(term, (asked.get(term) ?? 0) + 1)
        const items = (STORE[term] ?? []).map(([id, name]) => ({ type: 'app', id, name, tiny_image: '' }))
        res.setHeader('Content-Type', 'application/json')
        return res.end(JSON.stringify({ total: items.length, items }))
      }
      const picture = /^\/apps\/(\d+)\/library_600x900\.jpg$/.exec(url.pathname)
      if (picture && pictures.has(picture[1])) {
        pictureHits++
        res.setHeader('Content-Type', 'image/jpeg')
        return res.end(pictures.get(picture[1]))
      }
      res.statusCode = 404
      res.end()
    })
    server.listen(0, '127.0.0.1', () => ready(server))
  })
}
let steam

const GAMES = [
  game('ea:bf2042', 'ea', 'Battlefield™ 2042'),
  game('ubisoft:anno', 'ubisoft', 'Anno 1800'),
  game('battlenet:pro', 'battlenet', 'Overwatch 2'),
  game('ea:sims4', 'ea', 'The Sims 4'),
  game('ubisoft:fc6', 'ubisoft', 'Far Cry 6'),
  game('battlenet:fen', 'battlenet', 'Diablo IV'),
  game('custom:star', 'custom', 'Star Game'),
  game('ea:mele', 'ea', 'Mass Effect Legendary Edition'),
  game('ubisoft:acv', 'ubisoft', "Assassin's Creed Valhalla"),
  game('battlenet:wow', 'battlenet', 'World of Warcraft'),
  game('ea:nfsu', 'ea', 'Need for Speed Unbound'),
  game('custom:hades', 'custom', 'Hades'),
]
const SOURCES = ['ea', 'ubisoft', 'battlenet', 'custom']

before(async () => {
  steam = await standIn()
  const origin = `http://127.0.0.1:${steam.address().port}`
  await programs.startServer(['--steam-store', origin, '--steam-cdn', `${origin}/apps`])
  cookie = await programs.account('player', password)
  const synced = await programs.call('POST', '/api/library/sync', { cookie, body: { games: GAMES, sources: SOURCES } })
  assert.equal(synced.status, 200)
  await programs.browser()
  const page = await programs.page()
  const drawn = await drawnCovers(page, 16)
  await page.close()
  let n = 0
  for (const list of Object.values(STORE)) for (const [id] of list) pictures.set(String(id), drawn[n++ % drawn.length])
  pictures.delete('1517291') // an app without a portrait picture
})
after(async () => {
  await programs.stop()
  steam?.close()
})

const cardPictures = (page) =>
  page.locator('.games .card').evaluateAll((cards) =>
    Object.fromEntries(
      cards.map((c) => {
        const img = c.querySelector('.cover img')
        return [c.querySelector('.card-title')?.textContent, img && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null]
      }),
    ),
  )

test('every card whose title Steam knows shows its picture, found once for the library', async () => {
  const page = await programs.websiteAs(cookie)
  await page.getByText('player · 12 games').waitFor()
  // The searches are made after the first read, and the page shows them at its next.
  await until('the searches', () => asked.size === Object.keys(STORE).length)
  await page.reload()
  await until('the pictures on the cards', async () => Object.values(await cardPictures(page)).filter(Boolean).length === 10, 20000)
  const shown = await cardPictures(page)
  assert.equal(shown['Battlefield™ 2042'], '/api/steam-cover/1517290')
  assert.equal(shown['Star Game'], null, 'a title the store has no app for keeps its tile')
  assert.equal(shown['World of Warcraft'], null)
  assert.ok([...asked.values()].every((n) => n === 1), JSON.stringify([...asked]))
  await look(page, 'covers-found-desktop')
  await page.close()
})

const focusedName = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') || document.activeElement?.textContent)
const dialogPicture = (dialog) => dialog.locator('.detail-art .cover img').evaluateAll((imgs) => imgs[0]?.getAttribute('src') ?? null)

test('"Find a picture" offers the closest names, and the keyboard chooses one', async () => {
  const page = await programs.websiteAs(cookie)
  await page.locator('.games').getByRole('button', { name: 'Anno 1800', exact: true }).focus()
  await page.keyboard.press('Enter')
  const dialog = page.getByRole('dialog', { name: 'Anno 1800' })
  await dialog.waitFor()
  await until('the found picture in the dialog', async () => (await dialogPicture(dialog)) === '/api/steam-cover/916440')
  const find = dialog.getByRole('button', { name: 'Find a picture' })
  await find.focus()
  await page.keyboard.press('Enter')
  // The field holds the game's name and has the focus; the choices come from one search.
  const field = dialog.getByRole('searchbox', { name: 'Name to look for' })
  assert.equal(await field.inputValue(), 'Anno 1800')
  assert.equal(await focusedName(page), 'Name to look for')
  const choices = dialog.getByRole('list', { name: 'Pictures to choose from' }).getByRole('button')
  await until('four choices', async () => (await choices.count()) === 4)
  assert.deepEqual(await choices.allTextContents(), ['Anno® 1800', 'Anno 1800 - Season Pass', 'Anno 2070', 'Anno 1404'])
  assert.equal(await choices.first().getAttribute('aria-pressed'), 'true', 'the picture shown is marked')
  assert.equal(await dialog.getByRole('status').textContent(), '4 pictures found')
  await until('the choices\' pictures', () =>
    choices.evaluateAll((all) => all.every((b) => b.querySelector('img')?.complete && b.querySelector('img').naturalWidth > 0)),
  )
  await look(page, 'find-a-picture-desktop')

  // Tab goes through every choice; Enter takes one, and the focus is back where it began.
  await page.keyboard.press('Tab') // Search
  const reached = []
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab')
    reached.push(await focusedName(page))
  }
  assert.deepEqual(reached, ['Anno® 1800', 'Anno 1800 - Season Pass', 'Anno 2070', 'Anno 1404'])
  await page.keyboard.press('Shift+Tab')
  await page.keyboard.press('Enter')
  await page.getByText('Cover saved').waitFor()
  await until('the chosen picture', async () => (await dialogPicture(dialog)) === '/api/steam-cover/48240')
  assert.equal(await focusedName(page), 'Find a picture')
  await page.keyboard.press('Escape')
  await until('the card with it', async () => (await cardPictures(page))['Anno 1800'] === '/api/steam-cover/48240')

  // Another name is searched for; a name that finds nothing says so; none goes back to the tile.
  await page.locator('.games').getByRole('button', { name: 'Star Game', exact: true }).click()
  const star = page.getByRole('dialog', { name: 'Star Game' })
  await star.getByRole('button', { name: 'Find a picture' }).click()
  await star.getByRole('status').filter({ hasText: 'No pictures found. Try another name.' }).waitFor()
  await star.getByRole('searchbox', { name: 'Name to look for' }).fill('Hades')
  await page.keyboard.press('Enter')
  const hades = star.getByRole('list', { name: 'Pictures to choose from' }).getByRole('button')
  await until('the other name\'s choices', async () => (await hades.allTextContents()).join() === 'Hades,Hades II')
  await hades.nth(1).click()
  await until('the chosen picture', async () => (await dialogPicture(star)) === '/api/steam-cover/1145350')
  await star.getByRole('button', { name: 'Find a picture' }).click()
  await star.getByRole('button', { name: 'No Steam picture' }).click()
  await page.getByText('Steam picture removed').waitFor()
  await until('the tile again', async () => (await dialogPicture(star)) === null)
  await page.keyboard.press('Escape')
  await page.close()
})

test('a controller reaches and takes a choice; the picker fits a phone', async () => {
  const page = await programs.page({ width: 390, height: 844 })
  await page.addInitScript(scriptedPad)
  const [name, value] = cookie.split('=')
  await page.context().addCookies([{ name, value, url: programs.serverURL }])
  await page.goto(`${programs.serverURL}/app`)
  await page.locator('.games').getByRole('button', { name: 'Far Cry 6', exact: true }).click()
  const dialog = page.getByRole('dialog', { name: 'Far Cry 6' })
  await dialog.getByRole('button', { name: 'Find a picture' }).click()
  const choices = dialog.getByRole('list', { name: 'Pictures to choose from' }).getByRole('button')
  await until('the choice', async () => (await choices.count()) === 1)
  await page.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')))
  // From the field, down goes through the controls to the choice; A takes it.
  for (let i = 0; i < 4 && (await focusedName(page)) !== 'Far Cry® 6'; i++) await pressPad(page, 'down')
  assert.equal(await focusedName(page), 'Far Cry® 6')
  await choices.first().scrollIntoViewIfNeeded()
  await look(page, 'find-a-picture-phone')
  await pressPad(page, 'a')
  await page.getByText('Cover saved').waitFor()
  // It was the picture found already: the choice keeps it when the title changes.
  assert.equal(await dialogPicture(dialog), '/api/steam-cover/2369390')
  const lib = await programs.call('GET', '/api/library', { cookie })
  assert.equal(lib.json.find((g) => g.gid === 'ubisoft:fc6').steam_art, '2369390')
  await page.close()
})

// Where the phone's first screen puts things, from the page as drawn.
const phoneLayout = (page) =>
  page.evaluate(() => {
    const box = (el) => el && el.getBoundingClientRect()
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden'
    const actions = [...document.querySelectorAll('.topbar .actions > *')].filter(shown).map(box)
    const chips = document.querySelector('.chips')
    const chipTops = [...chips.querySelectorAll('.chip')].map((c) => Math.round(box(c).top))
    const firstCard = box(document.querySelector('.games .card'))
    return {
      pageWidth: document.documentElement.scrollWidth,
      actionRows: new Set(actions.map((a) => Math.round(a.top + a.height / 2))).size,
      actionsRight: Math.max(...actions.map((a) => a.right)),
      figures: [...document.querySelectorAll('.stats, .stats-line')].filter(shown).map((f) => [f.textContent, box(f).height]),
      chipRows: new Set(chipTops).size,
      chipsScroll: chips.scrollWidth > chips.clientWidth,
      firstCardBottom: firstCard.bottom,
      height: window.innerHeight,
    }
  })

test('a phone shows games on its first screen', async () => {
  const page = await programs.websiteAs(cookie, { width: 390, height: 844 })
  await page.getByText('player · 12 games').first().waitFor()
  await page.locator('.games .card').first().waitFor()
  await look(page, 'covers-phone')
  const at = await phoneLayout(page)
  assert.equal(at.pageWidth, 390, 'nothing wider than the screen')
  assert.equal(at.actionRows, 1, "the header's actions in one row")
  assert.ok(at.actionsRight <= 390, `actions end at ${at.actionsRight}`)
  assert.equal(at.figures.length, 1)
  const [figures, figuresHeight] = at.figures[0]
  assert.ok(figuresHeight <= 24, `the figures are ${figuresHeight} px high`)
  assert.equal(at.chipRows, 1, 'the chips in one row')
  assert.ok(at.firstCardBottom <= at.height, `the first row of games ends at ${at.firstCardBottom}`)
  assert.ok(at.chipsScroll, 'the chips scroll sideways')
  assert.match(figures, /^12 games · 0 GB installed · never played · EA 4, Ubisoft 3, Battle.net 3, Custom 2$/)

  // The rest of the header's actions are in one menu, which the keyboard opens and leaves.
  const more = page.getByRole('button', { name: 'More' })
  await more.focus()
  await page.keyboard.press('Enter')
  const menu = page.getByRole('menu', { name: 'More' })
  assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), ['Help', 'Big screen', 'Activity', 'Settings', 'Log out'])
  assert.equal(await focusedName(page), 'Help')
  await look(page, 'covers-phone-menu')
  await page.keyboard.press('ArrowDown')
  await page.keyboard.press('ArrowDown')
  await page.keyboard.press('Enter')
  await page.getByRole('dialog', { name: 'Activity' }).waitFor()
  await page.keyboard.press('Escape')
  await until('the focus back on the menu button', async () => (await focusedName(page)) === 'More')
  await page.close()
})
