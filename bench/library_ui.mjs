// The library view with 10,000 games in headless Chromium, against the real account
// server, beside the "render everything" floor: a plain page that fetches the same
// library and builds all 10,000 cards with direct DOM calls. Prints the medians and:
//   first card   = navigation to the first card's title, over the floor's time to show all cards (target <= 0.25)
//   keystroke    = one keystroke in the search field to the updated list, over the same floor (target <= 0.05)
//   elements     = elements under the list area (target <= 2,000)
//   grouping     = grouping 10,000 entries (every second one a copy of the one before) into
//                  games, in this process's V8, over a frame of the headless browser (target <= 0.5)
// Run: node bench/library_ui.mjs  (after a build; TK_BUILD names another build folder)
import { Programs } from '../tests/browser/harness.mjs'
import { groupCopies } from '../web/src/lib/copies.js'

const GAMES = 10000
const RUNS = 5
const SOURCES = ['steam', 'epic', 'prism', 'modrinth', 'curseforge', 'roblox', 'minecraft', 'custom']
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

// Builds every card the way a page without a framework would, then waits for the paint.
const FLOOR_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>floor</title>
<style>body{margin:0;font-family:system-ui;background:#0e1217;color:#e9edf2}
#list{display:grid;grid-template-columns:repeat(auto-fill,minmax(200px,1fr));gap:18px;padding:20px}
.cover{aspect-ratio:3/4;border-radius:12px;display:grid;place-items:center;font-size:40px;font-weight:800}
.title{font-weight:600;margin-top:8px}.meta{color:#8b95a3;font-size:12px}</style></head>
<body><div id="list"></div><script>
fetch('/api/library', { credentials: 'same-origin', headers: { 'X-TK': '1' } }).then((r) => r.json()).then((games) => {
  const list = document.getElementById('list')
  const frag = document.createDocumentFragment()
  for (const g of games) {
    const card = document.createElement('div')
    const cover = document.createElement('div')
    cover.className = 'cover'
    cover.style.background = 'hsl(215 8% 19%)'
    cover.textContent = g.title.slice(0, 2).toUpperCase()
    const title = document.createElement('div')
    title.className = 'title'
    title.textContent = g.title
    const meta = document.createElement('div')
    meta.className = 'meta'
    meta.textContent = g.installed ? 'Installed' : 'Not installed'
    card.append(cover, title, meta)
    frag.append(card)
  }
  list.append(frag)
  requestAnimationFrame(() => setTimeout(() => { window.floorDone = performance.now() }))
})
</script></body></html>`

// When the first card title shows, relative to the navigation's start.
const FIRST_CARD_WATCH = () => {
  new MutationObserver((_, observer) => {
    if (document.querySelector('.card-title')) {
      window.firstCard = performance.now()
      observer.disconnect()
    }
  }).observe(document, { childList: true, subtree: true })
}

// One keystroke as the browser delivers it, to the next painted frame.
const KEYSTROKE = async (text) => {
  const input = document.querySelector('input[type="search"]')
  const before = document.querySelector('.games')?.textContent
  const t0 = performance.now()
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set
  setter.call(input, text)
  input.dispatchEvent(new Event('input', { bubbles: true }))
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))
  const after = document.querySelector('.games')?.textContent
  return { ms: performance.now() - t0, changed: before !== after }
}

const programs = new Programs()
try {
  const site = await programs.startServer()
  const reg = await programs.call('POST', '/api/register', {
    body: { invite: programs.invite, username: 'bench', password: 'bench password 1' },
  })
  const games = Array.from({ length: GAMES }, (_, i) => ({
    gid: `${SOURCES[i % SOURCES.length]}:g${i}`,
    source: SOURCES[i % SOURCES.length],
    title: `Generated Game ${i}`,
    app_id: String(i),
    installed: i % 3 !== 0,
    size_bytes: i * 1000000,
    last_played: 1700000000 + i,
    playtime_min: i % 500,
    detail: i % 8 === 2 ? `Fabric 1.${i % 21}.1` : '',
  }))
  const sync = await programs.call('POST', '/api/library/sync', { cookie: reg.cookie, body: { games, sources: SOURCES } })
  if (sync.status !== 200) throw new Error(`sync failed: ${sync.status}`)
  const browser = await programs.browser()
  const [name, value] = reg.cookie.split('=')

  // Grouping, cold (titles never seen) and then as a reload of the same library does it.
  // (Parsed from JSON, as the page has them: objects spread here would be slower to read.)
  const copyRich = JSON.parse(
    JSON.stringify(games.map((g, i) => ({ ...g, title: `Grouped Game ${Math.floor(i / 2)}`, custom_title: '', same_as: '' }))),
  )
  let t0 = performance.now()
  const grouped = groupCopies(copyRich).length
  const groupCold = performance.now() - t0
  const groupings = []
  for (let run = 0; run < 25; run++) {
    t0 = performance.now()
    groupCopies(copyRich)
    groupings.push(performance.now() - t0)
  }

  const floors = []
  const firsts = []
  const keys = []
  const frames = []
  let elements = 0
  for (let run = 0; run < RUNS; run++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
    await context.addCookies([{ name, value, url: site }])
    await context.route(`${site}/floor`, (route) => route.fulfill({ contentType: 'text/html', body: FLOOR_PAGE }))
    await context.addInitScript(FIRST_CARD_WATCH)
    // Each in a page of its own: a page that comes after the floor's 10,000 cards first
    // waits (up to 100 ms here) for them to be put away.
    const floorPage = await context.newPage()
    floorPage.setDefaultTimeout(60000)
    await floorPage.goto(`${site}/floor`)
    floors.push(await floorPage.waitForFunction(() => window.floorDone).then((h) => h.jsonValue()))
    await floorPage.close()

    const page = await context.newPage()
    page.setDefaultTimeout(60000)
    await page.goto(`${site}/app`)
    firsts.push(await page.waitForFunction(() => window.firstCard).then((h) => h.jsonValue()))
    await page.getByText('bench · 10000 games').waitFor()
    elements = await page.evaluate(() => document.querySelector('.games').querySelectorAll('*').length)
    const typed = await page.evaluate(KEYSTROKE, '7')
    if (!typed.changed) throw new Error('the keystroke changed nothing')
    keys.push(typed.ms)
    frames.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const gaps = []
            let last = 0
            const step = (now) => {
              if (last) gaps.push(now - last)
              last = now
              if (gaps.length < 30) requestAnimationFrame(step)
              else resolve(gaps.sort((a, b) => a - b)[15])
            }
            requestAnimationFrame(step)
          }),
      ),
    )
    await context.close()
  }
  const floor = median(floors)
  const first = median(firsts)
  const key = median(keys)
  const runs = (xs) => `(runs ${xs.map((x) => x.toFixed(0)).join(' ')})`
  console.log(`floor (all ${GAMES} cards built and painted): ${floor.toFixed(0)} ms ${runs(floors)}`)
  console.log(`library view, first card title:            ${first.toFixed(0)} ms ${runs(firsts)}`)
  console.log(`one keystroke to the updated list:         ${key.toFixed(1)} ms`)
  console.log(`library_ui ratio first card / floor: ${(first / floor).toFixed(2)}  (target <= 0.25)`)
  console.log(`library_ui ratio keystroke / floor:  ${(key / floor).toFixed(3)}  (target <= 0.05)`)
  console.log(`library_ui elements under the list area: ${elements}  (target <= 2000)`)
  const grouping = median(groupings)
  const frame = median(frames)
  console.log(`grouping ${GAMES} entries into ${grouped} games: ${grouping.toFixed(1)} ms (cold ${groupCold.toFixed(1)} ms); a frame: ${frame.toFixed(1)} ms`)
  console.log(`library_ui ratio grouping / frame:   ${(grouping / frame).toFixed(2)}  (target <= 0.5)`)
} finally {
  await programs.stop()
}
