// Friends, sharing, the settings dialog and administration in a real browser, with
// three accounts on a real account server (and the launcher for the "App" tab).
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { look, Programs, until } from './harness.mjs'

const programs = new Programs()
const password = 'correct horse battery'
let site, key, admin, ann, bob

const game = (gid, title) => ({ gid, source: gid.split(':')[0], title, app_id: '', installed: true, size_bytes: 0, last_played: 0, playtime_min: 0, detail: '' })

before(async () => {
  key = programs.releaseKey()
  // A save-location manifest of two games, read from a file.
  const manifest = join(programs.dir, 'manifest.yaml')
  writeFileSync(manifest, '"Alpha":\n  steam: {id: 1}\n"Beta":\n  files:\n    <base>/save.dat: {}\n')
  site = await programs.startServer(['--release-key', key.pub, '--saves-manifest', manifest])
  admin = await programs.account('admin', password)
  ann = await programs.account('ann', password)
  bob = await programs.account('bob', password)
  const sync = (cookie, games) =>
    programs.call('POST', '/api/library/sync', { cookie, body: { games, sources: ['steam', 'epic', 'custom'] } })
  await sync(ann, [game('steam:1', 'Alpha'), game('steam:2', 'Beta'), game('epic:3', 'Gamma')])
  await sync(bob, [game('steam:1', 'Alpha'), game('custom:b', "Bob's Game")])
  await programs.call('PATCH', '/api/library/steam%3A2', { cookie: ann, body: { hidden: true } })
  await programs.startLauncher(site)
  await programs.browser()
})
after(() => programs.stop())


// Accepts every confirmation and prompt of the page, answering prompts with `answer`.
const acceptDialogs = (page, answer) => page.on('dialog', (d) => d.accept(answer))

async function openFriends(page) {
  await page.getByRole('button', { name: 'Friends' }).click()
  return page.getByRole('dialog', { name: 'Friends' })
}

test('friends: a request answered on the other side, and crossing requests', async () => {
  const annPage = await programs.websiteAs(ann)
  let dialog = await openFriends(annPage)
  await dialog.getByPlaceholder('Username').fill('bob')
  await dialog.getByPlaceholder('Username').press('Enter')
  await annPage.getByRole('status').getByText('Friend request sent to bob').waitFor()
  await dialog.getByText('Waiting for them').waitFor()

  const bobPage = await programs.websiteAs(bob)
  const bobDialog = await openFriends(bobPage)
  await bobDialog.getByText('Wants to be your friend').waitFor()
  await bobDialog.getByRole('button', { name: 'Accept' }).click()
  await bobDialog.getByText('Friends (1)').waitFor()
  await look(bobPage, 'friends-dialog')
  await bobPage.context().close()

  // The administrator asked ann first; ann asking back makes them friends at once.
  assert.equal((await programs.call('POST', '/api/friends', { cookie: admin, body: { username: 'ann' } })).json.accepted, false)
  await dialog.getByRole('button', { name: 'Close' }).click()
  dialog = await openFriends(annPage)
  await dialog.getByPlaceholder('Username').fill('admin')
  await dialog.getByRole('button', { name: 'Add' }).click()
  await annPage.getByRole('status').getByText('You and admin are now friends').waitFor()
  await dialog.getByText('Friends (2)').waitFor()

  // Blocking asks first.
  acceptDialogs(annPage)
  await dialog.getByRole('button', { name: 'Block admin' }).click()
  await dialog.getByText('Blocked').waitFor()
  await dialog.getByRole('button', { name: 'Unblock' }).waitFor()
  await annPage.context().close()
})

test("a friend's library: counts, marks, no play buttons, hidden games absent", async () => {
  const annPage = await programs.websiteAs(ann)
  const dialog = await openFriends(annPage)
  await dialog.locator('.person', { hasText: 'bob' }).getByRole('button', { name: 'See games' }).click()
  await annPage.getByText("bob's library").waitFor()
  assert.match(await annPage.locator('.friend-bar').textContent(), /bob's library · 2 games · 1 you both have/)
  assert.deepEqual(await annPage.locator('.card:has(.have) .card-title').allTextContents(), ['Alpha'])
  assert.equal(await annPage.locator('.hover-play').count(), 0)
  await look(annPage, 'friend-view')
  await annPage.locator('.games').getByRole('button', { name: "Bob's Game", exact: true }).click()
  const details = annPage.getByRole('dialog', { name: "Bob's Game" })
  await details.getByText('Status').waitFor()
  assert.equal(await details.getByRole('button', { name: 'Rename' }).count(), 0, 'facts only')
  await details.getByRole('button', { name: 'Close' }).click()
  await annPage.getByRole('button', { name: 'My library' }).click()
  await annPage.locator('.games').getByRole('button', { name: 'Gamma', exact: true }).waitFor()
  await annPage.context().close()

  const bobPage = await programs.websiteAs(bob)
  const bobDialog = await openFriends(bobPage)
  await bobDialog.locator('.person', { hasText: 'ann' }).getByRole('button', { name: 'See games' }).click()
  await bobPage.getByText("ann's library").waitFor()
  assert.deepEqual((await bobPage.locator('.games .card-title').allTextContents()).sort(), ['Alpha', 'Gamma'], "ann's hidden game stays hidden")
  await bobPage.context().close()
})

test('a share link: make, copy, renew, turn off, and the page without an account', async () => {
  const annPage = await programs.websiteAs(ann)
  await annPage.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site })
  await annPage.getByRole('button', { name: 'Share library' }).click()
  const dialog = annPage.getByRole('dialog', { name: 'Share library' })
  await dialog.getByRole('button', { name: 'Make a share link' }).click()
  const field = dialog.getByLabel('Share link')
  await field.waitFor()
  const first = await field.inputValue()
  assert.match(first, new RegExp(`^${site}/s/[A-Za-z0-9_-]{10,64}$`))
  await dialog.getByRole('button', { name: 'Copy' }).click()
  await dialog.getByRole('button', { name: 'Copied' }).waitFor()
  assert.equal(await annPage.evaluate(() => navigator.clipboard.readText()), first)
  await dialog.getByRole('button', { name: 'New link (old one stops working)' }).click()
  await until('a new link', async () => (await field.inputValue()) !== first)
  await dialog.getByRole('button', { name: 'Copy', exact: true }).waitFor()
  const second = await field.inputValue()

  const visitor = await programs.page({ width: 390, height: 844 })
  await visitor.goto(first)
  const failure = await visitor.locator('.empty').textContent()
  assert.ok(failure.length > 0, 'the old link shows the server’s message')
  assert.equal(await visitor.locator('.games').count(), 0)
  await visitor.goto(second)
  await visitor.getByRole('heading', { name: "ann's games" }).waitFor()
  assert.equal(await visitor.title(), "ann's games")
  assert.equal(await visitor.getByText('2 games · shared with Tarnek Launcher').count(), 1)
  assert.equal(await visitor.locator('.open-game').count(), 0, 'nothing to open')
  await look(visitor, 'shared-phone')

  await dialog.getByRole('button', { name: 'Turn off' }).click()
  await dialog.getByRole('button', { name: 'Make a share link' }).waitFor()
  await visitor.reload()
  await visitor.locator('.empty').waitFor()
  await visitor.context().close()
  await annPage.context().close()
})

test('the settings dialog: one save for a burst, reset, the 8 MB limit, launchers and password', async () => {
  const page = await programs.appSignedIn('admin', password)
  const sent = []
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname
    if (r.method() === 'PUT' || r.method() === 'DELETE') sent.push({ method: r.method(), path, body: r.postData() })
  })
  await page.getByRole('button', { name: 'Settings' }).click()
  const dialog = page.getByRole('dialog', { name: 'Settings' })
  const roundness = dialog.getByLabel('Roundness')
  // Eight steps in one go, as a held arrow key makes them: pressed one by one from here,
  // a loaded machine could space them wider than the wait before a save.
  await roundness.evaluate((slider) => {
    for (let i = 0; i < 8; i++) {
      slider.stepUp()
      slider.dispatchEvent(new Event('input', { bubbles: true }))
    }
  })
  await until('the save', () => sent.some((s) => s.path === '/api/settings'))
  await page.waitForTimeout(900) // long enough for a second save to show, if there were one
  const saves = sent.filter((s) => s.path === '/api/settings')
  assert.equal(saves.length, 1, 'a burst of changes sends one save')
  assert.equal(JSON.parse(saves[0].body).radius, 20)

  await dialog.getByRole('button', { name: 'Light' }).click()
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light')
  await look(page, 'settings-look')

  await dialog.getByRole('button', { name: 'Reset look to default' }).click()
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark')

  const before = sent.length
  await dialog.locator('input[type="file"]').setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(9_000_000) })
  await page.getByRole('status').getByText('That image is bigger than 8 MB').waitFor()
  assert.ok(!sent.slice(before).some((s) => s.path === '/api/background'), 'nothing was uploaded')

  await dialog.getByRole('tab', { name: 'App' }).click()
  await dialog.getByRole('switch', { name: 'Epic' }).click()
  await page.getByRole('status').getByText('Saved').first().waitFor()
  await dialog.getByRole('switch', { name: 'Steam', exact: true }).click()
  await until('the second change', () => sent.filter((s) => s.path === '/local/config').length === 2)
  const configs = sent.filter((s) => s.path === '/local/config').map((s) => JSON.parse(s.body))
  assert.deepEqual(configs[1], { disabled: { epic: true, steam: true } }, 'the whole map goes each time')
  await until('the switch', async () => (await dialog.getByRole('switch', { name: 'Steam', exact: true }).getAttribute('aria-checked')) === 'false')
  await look(page, 'settings-app')
  await dialog.getByRole('switch', { name: 'Steam', exact: true }).click()
  await dialog.getByRole('switch', { name: 'Epic' }).click()

  // Steam is on this PC: the program goes into its library, for Gaming Mode.
  const shortcuts = join(programs.home, '.steam', 'steam', 'userdata', '1', 'config', 'shortcuts.vdf')
  await dialog.getByRole('button', { name: 'Add Tarnek Launcher to Steam' }).click()
  await dialog.getByRole('status').getByText('Added. Start Steam, and Tarnek Launcher is in your library — in Gaming Mode too.').waitFor()
  const entry = readFileSync(shortcuts, 'latin1')
  assert.ok(entry.startsWith('\x00shortcuts\x00') && entry.includes('\x01AppName\x00Tarnek Launcher\x00'), entry)
  assert.ok(entry.includes('\x01LaunchOptions\x00--big-screen\x00'))
  await look(page, 'settings-app-steam')
  await page.close()

  const bobPage = await programs.websiteAs(bob)
  await bobPage.getByRole('button', { name: 'Settings' }).click()
  const bobSettings = bobPage.getByRole('dialog', { name: 'Settings' })
  assert.equal(await bobSettings.getByRole('tab', { name: 'App' }).count(), 0, 'no App tab on the website')
  assert.equal(await bobSettings.getByRole('tab', { name: 'Admin' }).count(), 0, 'no Admin tab for users')
  await bobSettings.getByRole('tab', { name: 'Account' }).click()
  await bobSettings.getByText('Browser', { exact: false }).first().waitFor()
  await bobSettings.getByLabel('Current password').fill(password)
  await bobSettings.getByLabel('New password').fill('a brand new password')
  await bobSettings.getByRole('button', { name: 'Change password' }).click()
  await bobPage.getByRole('status').getByText('Password changed. Other devices are logged out.').waitFor()
  const login = await programs.call('POST', '/api/login', { body: { username: 'bob', password: 'a brand new password' } })
  assert.equal(login.status, 200)
  await bobPage.context().close()
})

test('administration: a 5-use invite that registers a new user, and a signed release', async () => {
  const page = await programs.websiteAs(admin)
  await page.getByRole('button', { name: 'Settings' }).click()
  const dialog = page.getByRole('dialog', { name: 'Settings' })
  await dialog.getByRole('tab', { name: 'Admin' }).click()
  await dialog.getByPlaceholder('Who is it for?').fill('for carol')
  await dialog.getByLabel('Uses').selectOption('5')
  await dialog.getByRole('button', { name: 'Make code' }).click()
  const row = dialog.locator('.person', { hasText: 'for carol' })
  await row.getByText('5 left').waitFor()
  const code = await row.locator('code').textContent()
  const carol = await programs.call('POST', '/api/register', { body: { invite: code, username: 'carol', password } })
  assert.equal(carol.status, 200)
  await dialog.getByRole('tab', { name: 'Look' }).click()
  await dialog.getByRole('tab', { name: 'Admin' }).click()
  await dialog.locator('.person', { hasText: 'carol' }).getByRole('button', { name: 'Make admin' }).waitFor()
  assert.equal(await dialog.locator('.person', { hasText: /^admin/ }).first().getByRole('button').count(), 0, 'no buttons on one’s own row')

  const release = programs.signRelease(key.file, '9.9.9')
  const picker = dialog.getByLabel('Release files')
  await picker.setInputFiles([join(release, 'release.json'), join(release, 'TarnekLauncher.exe')])
  await page
    .getByRole('status')
    .getByText('Pick all three: release.json, release.json.sig and TarnekLauncher.exe (Windows) or TarnekLauncher (Linux)')
    .waitFor()
  await dialog.getByText('Live for Windows: none yet').waitFor()
  await dialog.getByText('Live for Linux: none yet').waitFor()
  await picker.setInputFiles(['release.json', 'release.json.sig', 'TarnekLauncher.exe'].map((f) => join(release, f)))
  await page.getByRole('status').getByText('Version 9.9.9 for Windows is live. Everyone on Windows gets the update.').waitFor()
  await dialog.getByText('Live for Windows: 9.9.9').waitFor()
  // Linux's release beside it: each system keeps its own.
  const linux = programs.signRelease(key.file, '9.9.8', 'linux')
  await picker.setInputFiles(['release.json', 'release.json.sig', 'TarnekLauncher'].map((f) => join(linux, f)))
  await page.getByRole('status').getByText('Version 9.9.8 for Linux is live. Everyone on Linux gets the update.').waitFor()
  await dialog.getByText('Live for Linux: 9.9.8').waitFor()
  await dialog.getByText('Live for Windows: 9.9.9').waitFor()
  await dialog.getByText(/^Save locations: 2 games, updated \w{3} \d+, \d{4}$/).waitFor()
  await dialog.getByRole('button', { name: 'Refresh now' }).click()
  await page.getByRole('status').getByText(/^Save locations: 2 games, updated/).waitFor()
  await dialog.locator('.person', { hasText: 'carol' }).getByText('saves 0 GB').waitFor()
  await look(page, 'settings-admin')
  assert.equal((await programs.call('GET', '/api/update')).json.version, '9.9.9')
  assert.equal((await programs.call('GET', '/api/update?system=linux-x86_64')).json.version, '9.9.8')
  await page.context().close()
})
