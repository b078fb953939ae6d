// Time played: a game started from the app is marked while it runs, and the Activity
// dialog shows a play history seeded through the account server.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { copyFileSync, mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { headerAction, look, Programs, syncedGame as game } from './harness.mjs'

const programs = new Programs()
const password = 'correct horse battery'
const HOUR = 3600
const at = (text) => Date.parse(text) / 1000
// The page's clock in the Activity test: a Wednesday, the day after the seeded play.
const PAGE_NOW = new Date('2026-12-09T12:00:00Z')
// Copies of a small system program stand in for the game: its process runs from the
// game's folder, as a game's does.
const SLEEPER = 'Sleeper.exe'
let cookie


before(async () => {
  const site = await programs.startServer()
  cookie = await programs.account('player', password)
  const synced = await programs.call('POST', '/api/library/sync', {
    cookie,
    body: { games: [game('epic:wake', 'epic', 'Alan Wake'), game('custom:braid', 'custom', 'Braid')], sources: ['epic', 'custom'] },
  })
  assert.equal(synced.status, 200)
  // On Tuesday two hours of Alan Wake, then half an hour of Braid; three weeks before, more Braid.
  const played = await programs.call('POST', '/api/play', {
    cookie,
    body: {
      sessions: [
        { gid: 'epic:wake', start: at('2026-12-08T08:00:00Z'), end: at('2026-12-08T10:00:00Z') },
        { gid: 'custom:braid', start: at('2026-12-08T11:00:00Z'), end: at('2026-12-08T11:30:00Z') },
        { gid: 'custom:braid', start: at('2026-11-17T08:00:00Z'), end: at('2026-11-17T08:00:00Z') + 3 * HOUR },
      ],
    },
  })
  assert.deepEqual(played.json, { accepted: 3, known: 0 })

  const folder = join(programs.dir, 'home', 'Games', 'Sleeper')
  mkdirSync(folder, { recursive: true })
  programs.windowsProgram(join(folder, SLEEPER), {
    copyOf: execFileSync('sh', ['-c', 'command -v sleep'], { encoding: 'utf8' }).trim(),
  })
  await programs.startLauncher(site, {}, {
    custom: [{ gid: 'custom:sleeper', title: 'Sleeper', path: join(folder, SLEEPER), args: '600' }],
  })
  await programs.browser()
})
after(async () => {
  spawnSync('pkill', ['-f', `${SLEEPER}.run`])
  await programs.stop()
})

test('a game started from the app is marked Playing while it runs, in its card and its dialog', async () => {
  const page = await programs.appSignedIn('player', password)
  const card = page.locator('.card', { hasText: 'Sleeper' })
  await card.hover()
  await card.getByRole('button', { name: 'Play Sleeper' }).click()
  // The program looks for the game's processes every 5 s; the page asks every 10 s.
  await card.locator('.playing', { hasText: 'Playing' }).waitFor({ timeout: 30000 })
  assert.equal(await card.getByText(/Played|Never played/).count(), 0, 'the mark stands in place of the played text')

  await card.getByRole('button', { name: 'Sleeper', exact: true }).click({ position: { x: 12, y: 12 } })
  const dialog = page.getByRole('dialog', { name: 'Sleeper' })
  await dialog.getByText(/^Playing now, for \d+ min$/).waitFor()
  await look(page, 'playing-dialog')
  await dialog.getByRole('button', { name: 'Close' }).click()
  await look(page, 'playing-list')

  // The game ends: the mark goes (two looks without it, then the page's next question).
  spawnSync('pkill', ['-f', `${SLEEPER}.run`])
  await card.locator('.playing').waitFor({ state: 'detached', timeout: 40000 })
  await card.getByText('Played just now').waitFor()
  await page.close()
})

test('the Activity dialog: totals, a chart with its table, top games and recent sessions, by keyboard', async () => {
  for (const [width, height] of [[1280, 800], [390, 844]]) {
    const page = await programs.appSignedIn('player', password, { width, height })
    await page.clock.setFixedTime(PAGE_NOW)
    await page.reload()
    const opener = await headerAction(page, 'Activity', { keyboard: true })
    const dialog = page.getByRole('dialog', { name: 'Activity' })
    await dialog.getByText('2.5 h played').waitFor()
    assert.equal(await dialog.getByRole('button', { name: 'This week' }).getAttribute('aria-pressed'), 'true')
    await dialog.getByText('2 sessions').waitFor()
    const chart = dialog.getByRole('img', { name: 'Time played per day, Mon, Dec 7 to Sun, Dec 13' })
    await chart.waitFor()
    // The same figures for screen readers: a row a day, Tuesday's 150 minutes among them.
    const table = dialog.locator('table')
    assert.equal(await table.locator('tbody tr').count(), 7)
    assert.deepEqual(await table.locator('tbody tr').nth(1).locator('th, td').allTextContents(), ['Tue, Dec 8', '2.5 h'])
    const top = dialog.locator('.top-games li')
    assert.deepEqual(await top.locator('.top-name').allTextContents(), ['Alan Wake', 'Braid'])
    assert.deepEqual(await top.locator('.top-time').allTextContents(), ['2.0 h', '30 min'])
    assert.deepEqual(await dialog.locator('.session-list .session-name').allTextContents(), ['Braid', 'Alan Wake'])
    await look(page, `activity-week-${width}`)

    // All time by keyboard: per week, three weeks ago included.
    await dialog.getByRole('button', { name: 'All time' }).focus()
    await page.keyboard.press('Enter')
    await dialog.getByText('5.5 h played').waitFor()
    await dialog.getByRole('img', { name: /^Time played per week, Week of / }).waitFor()
    assert.ok((await table.locator('tbody tr').count()) >= 57)
    await look(page, `activity-all-${width}`)
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true, 'focus back on Activity')
    await page.close()
  }
})

test('a game dialog lists its recent sessions and its play time counts them', async () => {
  const page = await programs.appSignedIn('player', password)
  await page.locator('.games').getByRole('button', { name: 'Alan Wake', exact: true }).click()
  const dialog = page.getByRole('dialog', { name: 'Alan Wake' })
  await dialog.getByRole('heading', { name: 'Recent sessions' }).waitFor()
  assert.deepEqual(await dialog.locator('.session-length').allTextContents(), ['2.0 h'])
  const facts = await dialog.locator('.facts div').allTextContents()
  assert.ok(facts.includes('Play time2.0 h'), facts.join(' | '))
  await page.close()
})

test('the website has Activity too, and says when nothing was played', async () => {
  const other = await programs.account('newcomer', password)
  const page = await programs.websiteAs(other, { width: 390, height: 844 })
  await headerAction(page, 'Activity')
  const dialog = page.getByRole('dialog', { name: 'Activity' })
  await dialog.getByText('No play recorded in this period.').waitFor()
  await look(page, 'activity-empty-website')
  await page.close()
})
