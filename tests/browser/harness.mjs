// Starts the real programs for the browser suites, each on a free loopback port with
// temporary data: a tarnek-server, a TarnekLauncher pointed at it with a fixture home
// of Steam games, and headless Chromium. Everything is stopped by stop(); every wait is
// bounded, so a broken start fails the suite instead of hanging it.
import { execFileSync, spawn } from 'node:child_process'
import { createRequire } from 'node:module'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'

const require = createRequire(new URL('../../web/package.json', import.meta.url))
const { chromium } = require('playwright-core')
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8')

const root = resolve(new URL('../..', import.meta.url).pathname)
export const build = resolve(root, process.env.TK_BUILD ?? 'build')
// Pictures the suites keep of what they saw, for people to look at.
export const artifacts = join(build, 'browser-artifacts')

// The longest any one step of a suite may wait.
const STEP_MS = 15000

export async function until(what, check, ms = STEP_MS) {
  const end = Date.now() + ms
  for (;;) {
    const got = await check()
    if (got) return got
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

// What lies over the card or row that has the focus, looked for at points 12 px apart
// down its middle and down both sides (inside the rounded corners): the header, a bar,
// the window's edge, or '' when the game shows whole.
export const overFocusedGame = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    const item = el?.classList.contains('open-game') && el.closest('.card, .row')
    if (!item) return 'no game has the focus'
    const box = item.getBoundingClientRect()
    const corner = parseFloat(getComputedStyle(el).borderTopLeftRadius) + 2
    const lines = [
      [box.left + box.width / 2, 2],
      [box.left + corner, corner],
      [box.right - corner, corner],
    ]
    for (const [x, inset] of lines) {
      const steps = Math.ceil(box.height / 12)
      for (let i = 0; i <= steps; i++) {
        const y = box.top + inset + ((box.height - 2 * inset) * i) / steps
        if (y < 0 || y > window.innerHeight) return `the window's edge at y ${Math.round(y)}`
        const at = document.elementFromPoint(x, y)
        if (!item.contains(at)) return `${at?.closest('[class]')?.className || at?.tagName} at ${Math.round(x)}, ${Math.round(y)}`
      }
    }
    return ''
  })

// Waits for the focused game to show whole (a move may take a few frames of scrolling),
// and fails with what lies over it.
export async function focusedGameInSight(page, after) {
  let over
  try {
    await until('the focused game in sight', async () => (over = await overFocusedGame(page)) === '', 5000)
  } catch {
    throw new Error(`after ${after} the focused game is not in sight: ${over}`)
  }
}

// What axe-core finds on the page as it stands: every WCAG 2.2 A/AA violation, and the
// serious or critical findings of its best-practice rules. One line per rule, with where.
export async function accessFindings(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource)
  // Colours are judged as they end up, not halfway through a fade.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  )
  const result = await page.evaluate(() =>
    window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
      resultTypes: ['violations'],
    }),
  )
  return result.violations
    .filter((v) => !v.tags.includes('best-practice') || v.tags.some((t) => t.startsWith('wcag')) || ['serious', 'critical'].includes(v.impact))
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).slice(0, 4).join(', ')}`)
}

// The red, green and blue of a computed CSS colour ("rgb(1, 2, 3)").
export const rgbOf = (css) => css.match(/[\d.]+/g).slice(0, 3).map(Number)

// WCAG contrast ratio of two [r, g, b] colours.
export function contrastRatio(a, b) {
  const luminance = (c) =>
    c
      .map((v) => v / 255)
      .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0)
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi + 0.05) / (lo + 0.05)
}

// Fails with what axe-core finds on the page, naming the screen.
export async function assertAccessible(page, where) {
  const found = await accessFindings(page)
  if (found.length) throw new Error(`accessibility of ${where}:\n  ${found.join('\n  ')}`)
}

// A screen a suite has brought up: checked for accessibility, and kept as a picture when
// TK_SCREENSHOTS names a folder.
export async function look(page, name) {
  await assertAccessible(page, name)
  if (process.env.TK_SCREENSHOTS) await page.screenshot({ path: `${process.env.TK_SCREENSHOTS}/${name}.png` })
}

// A controller of the standard mapping whose buttons a test presses (an init script of the
// page: it stands in for navigator.getGamepads).
export function scriptedPad() {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }))
  window.__pad = { id: 'Scripted pad', index: 0, connected: true, mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0], buttons }
  Object.defineProperty(navigator, 'getGamepads', { value: () => [window.__pad], configurable: true })
}
const PAD_BUTTON = { a: 0, b: 1, x: 2, y: 3, lb: 4, rb: 5, view: 8, start: 9, up: 12, down: 13, left: 14, right: 15 }
export const holdPad = (page, name, down) => page.evaluate(([i, down]) => (window.__pad.buttons[i].pressed = down), [PAD_BUTTON[name], down])
// Down for two frames (the page's look comes first in each), then up for two: one press,
// well before a repeat.
export async function pressPad(page, name) {
  await page.evaluate(async (i) => {
    const frames = (n) => new Promise((done) => requestAnimationFrame(() => (n > 1 ? frames(n - 1).then(done) : done())))
    window.__pad.buttons[i].pressed = true
    await frames(2)
    window.__pad.buttons[i].pressed = false
    await frames(2)
  }, PAD_BUTTON[name])
}
// A Steam install with the installed games' manifests, and the play history of games
// played on this PC but no longer installed.
function steamHome(home, games, played) {
  const steam = join(home, '.steam', 'steam', 'steamapps')
  mkdirSync(steam, { recursive: true })
  writeFileSync(join(steam, 'libraryfolders.vdf'), `"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"${join(home, '.steam', 'steam')}"\n\t}\n}\n`)
  games.forEach(([id, name]) =>
    writeFileSync(
      join(steam, `appmanifest_${id}.acf`),
      `"AppState"\n{\n\t"appid"\t\t"${id}"\n\t"name"\t\t"${name}"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"${name}"\n\t"SizeOnDisk"\t\t"1500000000"\n}\n`,
    ),
  )
  const config = join(home, '.steam', 'steam', 'userdata', '1', 'config')
  mkdirSync(config, { recursive: true })
  const apps = played
    .map(([id, lastPlayed, minutes]) => `\t\t\t\t\t"${id}"\n\t\t\t\t\t{\n\t\t\t\t\t\t"LastPlayed"\t\t"${lastPlayed}"\n\t\t\t\t\t\t"Playtime"\t\t"${minutes}"\n\t\t\t\t\t}\n`)
    .join('')
  writeFileSync(
    join(config, 'localconfig.vdf'),
    `"UserLocalConfigStore"\n{\n\t"Software"\n\t{\n\t\t"Valve"\n\t\t{\n\t\t\t"Steam"\n\t\t\t{\n\t\t\t\t"apps"\n\t\t\t\t{\n${apps}\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n`,
  )
}

export const FIXTURE_GAMES = [
  ['440', 'Team Fortress 2'],
  ['620', 'Portal 2'],
  ['570', 'Dota 2'],
]
// Played on this PC, not installed any more: [app id, last played, minutes].
export const FIXTURE_PLAYED = [['70', Math.floor(Date.now() / 1000) - 1000, 5]]

// A game as a PC's sync reports it.
export const syncedGame = (gid, source, title, values = {}) => ({
  gid,
  source,
  title,
  app_id: gid.split(':')[1],
  installed: true,
  size_bytes: 0,
  last_played: 0,
  playtime_min: 0,
  detail: '',
  ...values,
})

// The text of a file, or "" while it doesn't exist.
// Cover-like pictures drawn in `page` and saved as JPEG (quality 90, as stores and cameras
// save them), as Buffers: a sky of two colours, a sun, hills, a title and a little grain,
// each of its own colours.
export async function drawnCovers(page, count) {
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
  return encoded.map((b64) => Buffer.from(b64, 'base64'))
}

export const readText = (path) => (existsSync(path) ? readFileSync(path, 'utf8') : '')

// Runs one of the header's actions, by a click or (`keyboard`) by Enter: its button, or on
// a phone, whose header has no room for it, the item of the header's "More" menu. Gives the
// control the focus comes back to.
export async function headerAction(page, name, { keyboard = false } = {}) {
  const button = page.getByRole('banner').getByRole('button', { name, exact: true })
  const more = page.getByRole('banner').getByRole('button', { name: 'More', exact: true })
  await button.or(more).first().waitFor()
  const opener = (await button.isVisible()) ? button : more
  if (keyboard) {
    await opener.focus()
    await page.keyboard.press('Enter')
  } else {
    await opener.click()
  }
  if (opener === button) return button
  const item = page.getByRole('menu', { name: 'More' }).getByRole('menuitem', { name, exact: true })
  if (keyboard) {
    await item.waitFor()
    while (!(await item.evaluate((el) => el === document.activeElement))) await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
  } else {
    await item.click()
  }
  return more
}

// Fills the sign-in card and presses Enter in the password field.
export async function signIn(page, username, password) {
  await page.getByPlaceholder('Username').fill(username)
  await page.getByPlaceholder('Password').fill(password)
  await page.getByPlaceholder('Password').press('Enter')
}

export class Programs {
  constructor() {
    this.dir = mkdtempSync(join(tmpdir(), 'tk-browser-'))
    this.children = []
  }

  async startServer(args = []) {
    const data = join(this.dir, 'server')
    mkdirSync(data)
    // No Steam store to search or picture server to ask unless the suite starts one: a
    // refused connection, never the internet.
    const store = ['--steam-store', '--steam-cdn'].flatMap((flag) => (args.includes(flag) ? [] : [flag, 'http://127.0.0.1:1']))
    const child = spawn(join(build, 'tarnek-server'), ['--listen', '127.0.0.1:0', '--data', data, ...store, ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    this.server = child
    this.children.push(child)
    let out = ''
    child.stdout.on('data', (d) => (out += d))
    child.stderr.on('data', (d) => (out += d))
    const port = await until('the account server', () => /listening on 127\.0\.0\.1:(\d+)/.exec(out)?.[1])
    this.serverURL = `http://127.0.0.1:${port}`
    this.invite = await until('the first invite', () => /admin invite: (\S+)/.exec(out)?.[1])
    return this.serverURL
  }

  stopServer() {
    this.server?.kill('SIGKILL')
  }

  // The launcher, and the window's one-time link it logs. `programs` are shell scripts
  // put on its PATH ahead of the system's (stand-ins for zenity, xdg-open); `config`
  // goes into its settings beside the server's address; `args` follow its own flags.
  async startLauncher(serverURL, programs = {}, config = {}, args = []) {
    const home = join(this.dir, 'home')
    const data = join(this.dir, 'data')
    this.home = home
    mkdirSync(data, { recursive: true })
    mkdirSync(join(home, 'bin'), { recursive: true })
    // On Linux a Windows program starts through Wine: this one runs the program's stand-in
    // beside it (see windowsProgram).
    this.script(join(home, 'bin', 'wine'), 'program="$1"; shift; exec "$program.run" "$@"')
    for (const [name, script] of Object.entries(programs)) this.script(join(home, 'bin', name), script)
    steamHome(home, FIXTURE_GAMES, FIXTURE_PLAYED)
    writeFileSync(join(data, 'config.json'), JSON.stringify({ ...config, server_url: serverURL }))
    const child = spawn(join(build, 'TarnekLauncher'), ['--no-install', '--no-window', '--data', data, ...args], {
      stdio: 'ignore',
      env: {
        HOME: home,
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_DATA_HOME: join(home, 'share'),
        PATH: `${join(home, 'bin')}:/usr/bin:/bin`,
      },
    })
    this.children.push(child)
    this.launcherData = data
    this.windowLink = await until('the window link', () => {
      try {
        return /window link: (\S+)/.exec(readFileSync(join(data, 'app.log'), 'utf8'))?.[1]
      } catch {
        return null
      }
    })
    this.launcherOrigin = new URL(this.windowLink).origin
    return this.windowLink
  }

  // An executable shell script.
  script(path, body) {
    mkdirSync(dirname(path), { recursive: true })
    writeFileSync(path, `#!/bin/sh\n${body}\n`, { mode: 0o755 })
    return path
  }

  // A file with a Windows program's header ("MZ", and "PE\0\0" where the DOS header
  // points), which the stand-in wine runs as `<path>.run`: a script of `body`, or a copy
  // of the program `copyOf`. Either runs from the game's folder, as a game's process does.
  windowsProgram(path, { body, copyOf }) {
    mkdirSync(dirname(path), { recursive: true })
    const head = Buffer.alloc(0x44)
    head.write('MZ', 0)
    head[0x3c] = 0x40
    head.write('PE\0\0', 0x40, 'latin1')
    writeFileSync(path, head)
    if (copyOf) copyFileSync(copyOf, `${path}.run`)
    else this.script(`${path}.run`, body)
    return path
  }

  // A request to the account server as a program of its own would send it.
  async call(method, path, { body, cookie } = {}) {
    const res = await fetch(this.serverURL + path, {
      method,
      headers: { 'X-TK': '1', 'Content-Type': 'application/json', ...(cookie ? { Cookie: cookie } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const text = await res.text()
    return { status: res.status, json: text ? JSON.parse(text) : null, cookie: res.headers.get('set-cookie')?.split(';')[0] }
  }

  // A signing key for releases, made with the release tool: its file and public key.
  releaseKey() {
    const file = join(this.dir, 'release.pem')
    const pub = execFileSync(join(root, 'tools', 'release.sh'), ['keygen', file], { encoding: 'utf8' }).trim()
    return { file, pub }
  }

  // A signed release of a stand-in executable: the folder with its three files.
  // A stand-in executable signed as a release for Windows, or for Linux.
  signRelease(keyFile, version, system = 'windows') {
    const exe = join(this.dir, `exe-${version}`)
    const magic = system === 'linux' ? '\x7fELF' : 'MZ'
    writeFileSync(exe, magic + ` stand-in executable ${version}\n`.repeat(1000))
    const out = join(this.dir, `release-${version}`)
    execFileSync(join(root, 'tools', 'release.sh'), ['sign', keyFile, exe, version, 'Faster scans', out])
    return out
  }

  // A registered account: its cookie. Invites come from the first administrator.
  async account(username, password) {
    let invite = this.invite
    if (this.adminCookie) {
      await this.call('POST', '/api/admin/invites', { cookie: this.adminCookie, body: { note: username, uses: 1, days: 14 } })
      const list = (await this.call('GET', '/api/admin/invites', { cookie: this.adminCookie })).json
      invite = list.find((i) => i.note === username).code
    }
    const reg = await this.call('POST', '/api/register', { body: { invite, username, password } })
    if (reg.status !== 200) throw new Error(`register ${username}: ${JSON.stringify(reg.json)}`)
    if (!this.adminCookie) this.adminCookie = reg.cookie
    return reg.cookie
  }

  // A website page signed in with that account's cookie, in a context of its own.
  async websiteAs(cookie, viewport) {
    const page = await this.page(viewport)
    const [name, value] = cookie.split('=')
    await page.context().addCookies([{ name, value, url: this.serverURL }])
    await page.goto(`${this.serverURL}/app`)
    return page
  }

  async browser() {
    this.chromium = await chromium.launch({
      executablePath: process.env.TK_CHROMIUM ?? '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      timeout: 30000,
    })
    return this.chromium
  }

  // A fresh browser context and page, with a time limit on every step.
  async page(viewport = { width: 1280, height: 800 }) {
    const context = await this.chromium.newContext({ viewport })
    const page = await context.newPage()
    page.setDefaultTimeout(STEP_MS)
    return page
  }

  // A page of the app window. The window's sign-in link works once, so every app page
  // shares the browser context that used it, and with it the window's cookie.
  async appPage(viewport) {
    if (!this.appContext) {
      this.appContext = await this.chromium.newContext({ viewport: { width: 1280, height: 800 } })
      const boot = await this.appContext.newPage()
      await boot.goto(this.windowLink)
      await boot.close()
    }
    const page = await this.appContext.newPage()
    page.setDefaultTimeout(STEP_MS)
    if (viewport) await page.setViewportSize(viewport)
    await page.goto(`${this.launcherOrigin}/`)
    return page
  }

  // A page of the app window with that user signed in: through the sign-in card when the
  // window isn't signed in yet.
  async appSignedIn(username, password, viewport) {
    const page = await this.appPage(viewport)
    const card = page.getByPlaceholder('Username')
    await card.or(page.getByText(`${username} ·`)).first().waitFor()
    if (await card.isVisible()) await signIn(page, username, password)
    await page.getByText(new RegExp(`^${username} · \\d+ games`)).waitFor()
    return page
  }

  async stop() {
    await this.chromium?.close().catch(() => {})
    for (const c of this.children) c.kill('SIGKILL')
    rmSync(this.dir, { recursive: true, force: true })
  }
}
