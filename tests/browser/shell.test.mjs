// The page in a real browser against the real programs: the website and the app
// window, sign-in and registration, the first scan, the look, help, toasts, and the
// offline fallback. Runs in order: later steps use the account the first one makes.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { readdirSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { build, FIXTURE_GAMES, FIXTURE_PLAYED, headerAction, look, Programs, signIn, until } from './harness.mjs'

const assets = join(build, 'web', 'dist', 'assets')

const programs = new Programs()
let site // the account server's origin
const password = 'correct horse battery'

before(async () => {
  site = await programs.startServer()
  await programs.startLauncher(site)
  await programs.browser()
})
after(() => programs.stop())


// The page's own requests, to tell the website from the app.
function watchRequests(page) {
  const paths = []
  page.on('request', (r) => paths.push(new URL(r.url()).pathname))
  return paths
}

const signInAs = (page, username) => signIn(page, username, password)

test('the website: registration with an invite, sign-out and sign-in', async (t) => {
  const page = await programs.page()
  const paths = watchRequests(page)
  const started = Date.now()
  await page.goto(`${site}/app`)
  const login = page.getByRole('button', { name: 'Log in', exact: true }).last()
  await login.waitFor()
  t.diagnostic(`navigation to the sign-in screen: ${Date.now() - started} ms`)
  await look(page, 'signin-desktop')

  assert.equal(await login.isDisabled(), true, 'nothing typed yet')
  assert.equal(await page.getByText(/^Server:/).count(), 0, 'no server row on the website')
  await page.getByPlaceholder('Username').fill('admin')
  await page.getByPlaceholder('Password').fill(password)
  await page.getByRole('button', { name: 'I have an invite code' }).click()
  assert.equal(await page.getByRole('button', { name: 'Make my account' }).isDisabled(), true, 'no invite yet')
  await page.getByRole('button', { name: 'Log in', exact: true }).first().click()
  assert.equal(await page.getByPlaceholder('Invite code (like ABCDE-FGHJK)').count(), 0)
  assert.equal(await page.getByPlaceholder('Username').inputValue(), 'admin', 'fields keep their text across modes')
  await page.getByRole('button', { name: 'I have an invite code' }).click()

  await page.getByPlaceholder('Invite code (like ABCDE-FGHJK)').fill('WRONG-CODE1')
  await page.getByRole('button', { name: 'Make my account' }).click()
  await page.getByRole('alert').waitFor()
  await look(page, 'signin-error')
  await page.getByPlaceholder('Invite code (like ABCDE-FGHJK)').fill(programs.invite)
  await page.getByRole('button', { name: 'Make my account' }).click()
  await page.getByText('admin · 0 games').waitFor()
  await look(page, 'website-empty')
  await page.getByText('No games yet. Install the Tarnek Launcher app on your PC to find your games.').waitFor()
  assert.equal(await page.getByRole('button', { name: 'Rescan' }).count(), 0)

  await page.getByTitle('Log out').click()
  await page.getByPlaceholder('Username').waitFor()
  await signInAs(page, 'admin')
  await page.getByText('admin · 0 games').waitFor()
  assert.deepEqual(
    paths.filter((p) => p.startsWith('/local/')),
    [],
    'the website never calls the program',
  )
  await page.context().close()
})

test('the script and style sheet are small on the wire', async (t) => {
  const page = await programs.page()
  const sizes = []
  page.on('response', async (r) => {
    const path = new URL(r.url()).pathname
    if (!path.startsWith('/assets/')) return
    const sent = (await r.request().sizes()).responseBodySize
    sizes.push(`${path.split('.').pop()}: ${sent} bytes sent (${r.headers()['content-encoding'] ?? 'identity'})`)
  })
  await page.goto(`${site}/app`)
  await page.getByPlaceholder('Username').waitFor()
  await until('both files', () => sizes.length >= 2)
  for (const s of sizes) t.diagnostic(s)
  for (const file of readdirSync(assets)) t.diagnostic(`${file}: ${statSync(join(assets, file)).size} bytes as built`)
  assert.ok(sizes.every((s) => s.includes('(br)')), 'the browser gets the Brotli forms')
  await page.context().close()
})

test('the app window: server row, sign-in, and the first scan filling the count', async () => {
  const page = await programs.appPage()
  const paths = watchRequests(page)
  await page.reload()
  await page.getByRole('button', { name: `Server: ${site}` }).waitFor()
  await signInAs(page, 'admin')
  const found = FIXTURE_GAMES.length + FIXTURE_PLAYED.length
  await page.getByText(`admin · ${found} games`).waitFor()
  assert.ok(paths.includes('/local/scan'), 'sign-in starts the first scan')
  assert.ok(paths.includes('/local/ping'), 'the window pings the program')
  await page.getByRole('button', { name: 'Rescan' }).click()
  await page.getByRole('status').getByText(`Found ${found} games`).waitFor()
  await look(page, 'app-desktop')
  await page.close()
})

test('a rescan with launchers that failed names them and still loads the library', async () => {
  const page = await programs.appPage()
  await page.getByText('admin · 4 games').waitFor()
  // The scanners here all read their fixtures: the program's answer when two of them
  // can't, stood in for that one request.
  await page.route('**/local/scan', (route) =>
    route.fulfill({ json: { count: 4, errors: { roblox: "can't read its folder", steam: "can't read its folder" } } }),
  )
  const loads = []
  page.on('request', (r) => new URL(r.url()).pathname === '/api/library' && loads.push(r))
  await page.getByRole('button', { name: 'Rescan' }).click()
  await page.getByRole('status').getByText('Found 4 games. Problem with Steam, Roblox').waitFor()
  await until('the library loaded again', () => loads.length > 0)
  await page.getByRole('button', { name: 'Rescan' }).and(page.locator(':enabled')).waitFor()
  await look(page, 'app-rescan-problems')
  await page.close()
})

// The look as the document carries it.
const lookOf = (page) =>
  page.evaluate(() => {
    const root = document.documentElement
    const css = getComputedStyle(root)
    return {
      theme: root.dataset.theme,
      accent: css.getPropertyValue('--accent').trim(),
      onAccent: css.getPropertyValue('--on-accent').trim(),
      fill: css.getPropertyValue('--fill').trim(),
      title: document.title,
      background: getComputedStyle(document.body).backgroundColor,
    }
  })

test('the look: a stored light theme with the Ember accent shows at once in both', async () => {
  const page = await programs.appPage()
  await page.getByText('admin · 4 games').waitFor()
  const status = await page.evaluate(async () => {
    const r = await fetch('/api/settings', {
      method: 'PUT',
      headers: { 'X-TK': '1', 'Content-Type': 'application/json' },
      body: JSON.stringify({ theme: 'light', accent: '#e0613a', accent2: '#8f1f3f', gradient: true, appName: 'Game Shelf' }),
    })
    return r.status
  })
  assert.equal(Math.floor(status / 100), 2)
  const want = {
    theme: 'light',
    accent: '#e0613a',
    onAccent: '#ffffff',
    // White text on the fill: its first colour darkened until white reads on it.
    fill: 'linear-gradient(90deg, #be5231, #8f1f3f)',
    title: 'Game Shelf',
    background: 'rgb(238, 241, 245)',
  }
  await page.reload()
  await page.getByText('Game Shelf').waitFor()
  assert.deepEqual(await lookOf(page), want, 'in the app')
  await look(page, 'app-light')
  await page.close()

  const web = await programs.page()
  await web.goto(`${site}/app`)
  await signInAs(web, 'admin')
  await web.getByText('Game Shelf').waitFor()
  assert.deepEqual(await lookOf(web), want, 'on the website')
  // The sign-in screen always wears the default look.
  await web.getByTitle('Log out').click()
  await web.getByPlaceholder('Username').waitFor()
  assert.equal((await lookOf(web)).theme, 'dark')
  await web.context().close()
})

test('help and the phone width', async () => {
  const page = await programs.appPage({ width: 390, height: 844 })
  await page.getByText('· 4 games').waitFor()
  await headerAction(page, 'Help')
  const help = page.getByRole('dialog', { name: 'How it works' })
  await help.waitFor()
  await look(page, 'help-phone')
  await page.keyboard.press('Escape')
  await help.waitFor({ state: 'detached' })
  await headerAction(page, 'Help')
  await help.waitFor()
  await page.mouse.click(5, 5) // on the backdrop
  await help.waitFor({ state: 'detached' })
  await look(page, 'app-phone')
  await page.close()
})

test('with the server gone, the app shows the games it found, marked offline', async () => {
  const page = await programs.appPage()
  await page.getByText('· 4 games').waitFor()
  programs.stopServer()
  await page.getByRole('button', { name: 'Rescan' }).click()
  await page.getByRole('status').getByText(/^Scanned, but couldn't save to the server: /).waitFor()
  await page.getByText('· 4 games · offline').waitFor()
  await look(page, 'app-offline')
  await page.close()
})
