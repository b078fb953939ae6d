// The landing page as a visitor sees it, before and after a release is published, on a
// desktop and on a phone. Screenshots are kept under the build folder.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { artifacts, assertAccessible, Programs } from './harness.mjs'

const programs = new Programs()
let site, key

before(async () => {
  mkdirSync(artifacts, { recursive: true })
  key = programs.releaseKey()
  site = await programs.startServer(['--release-key', key.pub])
  await programs.account('admin', 'correct horse battery')
  await programs.browser()
})
after(() => programs.stop())

const SIZES = { desktop: { width: 1280, height: 800 }, phone: { width: 390, height: 844 } }

async function visit(viewport) {
  const page = await programs.page(viewport)
  const scripts = []
  page.on('request', (r) => r.resourceType() === 'script' && scripts.push(new URL(r.url()).pathname))
  await page.goto(site)
  return { page, scripts }
}

test('without a release the download buttons are greyed out and lead nowhere', async () => {
  for (const [name, viewport] of Object.entries(SIZES)) {
    const { page, scripts } = await visit(viewport)
    await page.getByText('The download is being prepared. Check back soon!').waitFor()
    for (const label of ['Download for Windows', 'Download Tarnek Launcher']) {
      const link = page.getByText(label)
      assert.equal(await link.getAttribute('href'), null, label)
      assert.equal(await link.getAttribute('aria-disabled'), 'true', label)
    }
    assert.equal(scripts.length, 1, 'no script beyond the version line')
    assert.match(scripts[0], /^\/home\/home-[\w-]{8}\.js$/)
    for (const anchor of ['install', 'use', 'safety', 'faq']) assert.equal(await page.locator(`#${anchor}`).count(), 1)
    assert.equal(await page.locator('.shot').getAttribute('aria-hidden'), 'true')
    await assertAccessible(page, `the home page without a release, ${name}`)
    await page.screenshot({ path: join(artifacts, `landing-no-release-${name}.png`) })
    await page.context().close()
  }
})

test('with a release the version and size show and the buttons download', async () => {
  const release = programs.signRelease(key.file, '1.2.3')
  const form = new FormData()
  for (const [part, file] of [['manifest', 'release.json'], ['sig', 'release.json.sig'], ['exe', 'TarnekLauncher.exe']])
    form.append(part, new Blob([readFileSync(join(release, file))]), file)
  const res = await fetch(`${site}/api/admin/update`, {
    method: 'POST',
    headers: { 'X-TK': '1', Cookie: programs.adminCookie },
    body: form,
  })
  assert.equal(res.status, 200, await res.text())
  const size = Math.round(statSync(join(release, 'TarnekLauncher.exe')).size / 1e6)

  for (const [name, viewport] of Object.entries(SIZES)) {
    const { page } = await visit(viewport)
    await page.getByText(`Version 1.2.3 · ${size} MB · Windows 10/11 · You need an invite code to make an account`).waitFor()
    assert.equal(await page.locator('#download').getAttribute('href'), '/download/TarnekLauncher.exe')
    await assertAccessible(page, `the home page with a release, ${name}`)
    await page.screenshot({ path: join(artifacts, `landing-${name}.png`), fullPage: name === 'phone' })
    if (name === 'desktop') await page.screenshot({ path: join(artifacts, 'landing-desktop-full.png'), fullPage: true })
    await page.context().close()
  }
})
