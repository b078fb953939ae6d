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
import { Programs } from '../../tests/browser/harness.mjs'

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
  const covers = await drawnCovers(programs, 12)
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

// Cover-like pictures drawn in the browser and saved as JPEG: a sky of two colours, hills,
// a sun, a title and a little grain, each of its own colours.
async function drawnCovers(programs, count) {
  if (!programs.chromium) await programs.browser()
  const page = await programs.page()
  const encoded = await page.evaluate((count) => {
    const out = []
    for (let n = 0; n < count; n++) {
      const canvas = document.createElement('canvas')
      canvas.width = 600
      canvas.height = 900
      const g = canvas.getContext('2d')
      const hue = (n * 47) % 360
      const sky = g.createLinearGradient(0, 0, 0, 900)
      sky.addColorStop(0, `hsl(${hue} 70% 25%)`)
      sky.addColorStop(1, `hsl(${(hue + 60) % 360} 80% 65%)`)
      g.fillStyle = sky
      g.fillRect(0, 0, 600, 900)
      g.fillStyle = `hsl(${(hue + 30) % 360} 90% 80%)`
      g.beginPath()
      g.arc(150 + n * 30, 260, 90, 0, Math.PI * 2)
      g.fill()
      for (let layer = 0; layer < 4; layer++) {
        g.fillStyle = `hsl(${(hue + 180 + layer * 15) % 360} 40% ${30 - layer * 6}%)`
        g.beginPath()
        g.moveTo(0, 900)
        for (let x = 0; x <= 600; x += 20) g.lineTo(x, 520 + layer * 90 + 60 * Math.sin((x + n * 50 + layer * 130) / (70 + layer * 20)))
        g.lineTo(600, 900)
        g.fill()
      }
      const px = g.getImageData(0, 0, 600, 900)
      let seed = n + 1
      for (let i = 0; i < px.data.length; i += 4) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff
        const grain = (seed >> 27) - 8
        px.data[i] += grain
        px.data[i + 1] += grain
        px.data[i + 2] += grain
      }
      g.putImageData(px, 0, 0)
      g.fillStyle = 'white'
      g.font = 'bold 64px sans-serif'
      g.textAlign = 'center'
      g.fillText(`GAME ${n + 1}`, 300, 140)
      out.push(canvas.toDataURL('image/jpeg', 0.9).split(',')[1])
    }
    return out
  }, count)
  await page.close()
  return encoded.map((b64) => Buffer.from(b64, 'base64'))
}
