// Lighthouse's mobile figures (its default: a mid-range phone on a slow 4G link, simulated)
// for the website's pages, against a real account server: the home page, /app signed
// out, a shared library, and /app signed in with 300 games whose covers are uploaded
// JPEGs (600x900, quality 90, as stores and cameras save them). Three runs of each;
// prints the medians of the performance score, the total blocking time and the bytes of
// the pictures the first screen loads, beside the targets (score >= 95, blocking time
// <= 200 ms).
// Run: bench/lighthouse/run  (after a build; TK_BUILD names another build folder;
// TK_LIGHTHOUSE_REPORTS names a folder to keep each run's full report in, for a look at
// where the time goes)
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch } from 'chrome-launcher'
import lighthouse from 'lighthouse'
import { drawnCovers, Programs } from '../../tests/browser/harness.mjs'

const RUNS = 3
const reports = process.env.TK_LIGHTHOUSE_REPORTS
if (reports) mkdirSync(reports, { recursive: true })
const GAMES = 300
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

const programs = new Programs()
const chrome = await launch({
  chromePath: process.env.TK_CHROMIUM ?? '/usr/bin/chromium',
  chromeFlags: ['--headless=new', '--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})
try {
  const site = await programs.startServer()
  const cookie = await programs.account('player', 'correct horse battery')
  const games = Array.from({ length: GAMES }, (_, i) => ({
    gid: `steam:${1000 + i}`,
    source: 'steam',
    title: `Game ${i}`,
    app_id: String(1000 + i),
    installed: i % 3 === 0,
    size_bytes: 1e9,
    last_played: 0,
    playtime_min: i,
    detail: '',
  }))
  await programs.call('POST', '/api/library/sync', { cookie, body: { games, sources: ['steam'] } })
  const covers = await drawnCoversOf(programs, 12)
  for (const [i, game] of games.entries()) {
    const res = await fetch(`${site}/api/library/${game.gid}/cover`, {
      method: 'PUT',
      headers: { 'X-TK': '1', Cookie: cookie, 'Content-Type': 'image/jpeg' },
      body: covers[i % covers.length],
    })
    if (res.status !== 204) throw new Error(`cover upload: ${res.status} ${await res.text()}`)
  }
  const share = await programs.call('POST', '/api/share', { cookie })

  const pages = [
    ['home page', `${site}/`, {}, 95],
    ['/app signed out', `${site}/app`, {}, 95],
    ['shared library', `${site}/s/${share.json.token}`, {}, 95],
    [`/app signed in, ${GAMES} games`, `${site}/app`, { Cookie: cookie }, 95],
  ]
  let met = true
  for (const [name, url, extraHeaders, target] of pages) {
    const scores = []
    const blocking = []
    const pictures = []
    for (let i = 0; i < RUNS; i++) {
      const run = await lighthouse(url, { port: chrome.port, onlyCategories: ['performance'], extraHeaders, logLevel: 'error' })
      if (reports) writeFileSync(join(reports, `${name.replace(/\W+/g, '-')}-${i + 1}.json`), JSON.stringify(run.lhr))
      scores.push(Math.round(run.lhr.categories.performance.score * 100))
      blocking.push(Math.round(run.lhr.audits['total-blocking-time'].numericValue))
      const images = run.lhr.audits['network-requests'].details.items.filter((r) => r.resourceType === 'Image')
      pictures.push(images.reduce((sum, r) => sum + r.transferSize, 0))
    }
    const score = median(scores)
    const tbt = median(blocking)
    const ok = score >= target && tbt <= 200
    met &&= ok
    console.log(
      `${name.padEnd(28)} performance ${String(score).padStart(3)} (target >= ${target}, runs ${scores.join(' ')})` +
        `   total blocking time ${String(tbt).padStart(4)} ms (target <= 200)` +
        `   pictures ${(median(pictures) / 1024).toFixed(1).padStart(6)} KiB   ${ok ? 'met' : 'MISSED'}`,
    )
  }
  process.exitCode = met ? 0 : 1
} finally {
  await chrome.kill()
  await programs.stop()
}

// The covers, drawn in a page of the suites' browser.
async function drawnCoversOf(programs, count) {
  if (!programs.chromium) await programs.browser()
  const page = await programs.page()
  const covers = await drawnCovers(page, count)
  await page.close()
  return covers
}
