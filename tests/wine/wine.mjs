// Runs the Windows build (scripts/build-windows) under Wine for the Wine suite: a private
// prefix under the build folder, Windows paths mapped to the prefix's drive C, and the
// launcher started, asked and stopped as a user's Windows would. Wine's output goes to
// files, never to a pipe: its helper processes keep a pipe open long after the program
// has ended.
import { execFileSync, spawn } from 'node:child_process'
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { userInfo } from 'node:os'
import { join, resolve } from 'node:path'

import { until } from '../browser/harness.mjs'

const root = resolve(new URL('../..', import.meta.url).pathname)
export const winBuild = resolve(root, process.env.TK_WIN_BUILD ?? 'build-win')
export const exe = join(winBuild, 'TarnekLauncher.exe')
export const probe = join(winBuild, 'tk_probe.exe')
// The executable as two versions that trust the test release key, for the update
// (scripts/test builds them).
export const versions = { older: join(winBuild, 'TarnekLauncher-1.0.2.exe'), newer: join(winBuild, 'TarnekLauncher-1.0.3.exe') }

// A program's first start in a fresh prefix takes Wine about ten seconds.
export const WINE_MS = 60000

export class Wine {
  constructor() {
    this.prefix = join(winBuild, 'wine-prefix')
    this.env = {
      ...process.env,
      WINEPREFIX: this.prefix,
      WINEDEBUG: '-all',
      // Wine reads the names in a program's arguments in the locale's character set.
      LC_ALL: 'C.UTF-8',
      // No Mono or Gecko installers, no menu entries and no browser windows on the host,
      // no window system.
      WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe,winebrowser.exe=d',
      DISPLAY: '',
    }
    this.user = userInfo().username
    this.logs = join(winBuild, 'wine-logs')
    this.count = 0
  }

  // A fresh prefix: nothing from an earlier run is seen.
  async create() {
    this.stopAll()
    rmSync(this.prefix, { recursive: true, force: true })
    rmSync(this.logs, { recursive: true, force: true })
    mkdirSync(this.logs, { recursive: true })
    const boot = await this.run('wineboot', ['-i'])
    if (boot.code !== 0) throw new Error(`wineboot failed: ${boot.output}`)
  }

  // The host path of a Windows path on drive C.
  host(winPath) {
    const m = /^[Cc]:\\(.*)$/.exec(winPath)
    if (!m) throw new Error(`not on drive C: ${winPath}`)
    return join(this.prefix, 'drive_c', ...m[1].split('\\').filter(Boolean))
  }

  appData() {
    return `C:\\users\\${this.user}\\AppData\\Roaming`
  }

  localAppData() {
    return `C:\\users\\${this.user}\\AppData\\Local`
  }

  // Starts a Windows program (or a Wine tool by name); its output goes to a log file.
  start(program, args = [], env = {}) {
    const log = join(this.logs, `${++this.count}.log`)
    const fd = openSync(log, 'w')
    const child = spawn('wine', [program, ...args], { env: { ...this.env, ...env }, stdio: ['ignore', fd, fd] })
    closeSync(fd)
    const exited = new Promise((done) => child.on('exit', (code) => done(code)))
    return { child, exited, output: () => readFileSync(log, 'utf8') }
  }

  // Runs a program to its end within the time limit: its exit status and output.
  async run(program, args = [], ms = WINE_MS, env = {}) {
    const p = this.start(program, args, env)
    const timer = setTimeout(() => p.child.kill('SIGKILL'), ms)
    const code = await p.exited
    clearTimeout(timer)
    return { code, output: p.output() }
  }

  // Writes or reads the prefix's registry with Wine's own reg.exe. A write that ends
  // with status 1 and not a word has been seen once on a fresh machine (Wine's own
  // messages are off); it is tried once more with them on, so that a second failure
  // says why, and a first one is reported rather than hidden.
  async reg(args) {
    const first = await this.run('reg', args)
    if (first.code === 0) return first
    const again = await this.run('reg', args, WINE_MS, { WINEDEBUG: 'err+all,fixme-all' })
    process.stderr.write(`wine reg ${args.join(' ')} ended with ${first.code}: ${JSON.stringify(first.output)}; again: ${again.code}\n`)
    return { code: again.code, output: `${first.output}\n--- again:\n${again.output}` }
  }

  // Ends every program of the prefix.
  stopAll() {
    if (!existsSync(this.prefix)) return
    try {
      execFileSync('wineserver', ['-k'], { env: this.env, stdio: 'ignore', timeout: 20000 })
    } catch (err) {
      // A status of its own means no server was running: nothing to end. A server that
      // would not end leaves its programs running, which no later step may take for new.
      if (err.signal) throw new Error(`wineserver -k did not end: ${err.message}`)
    }
  }
}

// A running TarnekLauncher.exe with its data folder (a Windows path), and its window's
// cookie once signed in through the one-time link.
export class Launcher {
  constructor(wine, data, program = exe) {
    this.wine = wine
    this.data = data
    this.program = program
  }

  log() {
    const file = join(this.wine.host(this.data), 'app.log')
    return existsSync(file) ? readFileSync(file, 'utf8') : ''
  }

  // Starts it with a config that points it at the account server.
  async start(serverURL, args = ['--no-install', '--no-window']) {
    mkdirSync(this.wine.host(this.data), { recursive: true })
    const config = join(this.wine.host(this.data), 'config.json')
    if (!existsSync(config)) writeFileSync(config, JSON.stringify({ server_url: serverURL }))
    // The log of an earlier run must not be taken for this one's.
    rmSync(join(this.wine.host(this.data), 'app.log'), { force: true })
    this.process = this.wine.start(this.program, [...args, '--data', this.data])
    let ended = null
    this.process.exited.then((code) => (ended = code))
    let link
    try {
      link = await until(
        'the window link',
        () => {
          if (ended !== null) throw new Error(`it ended with status ${ended} before its window link`)
          return /window link: (\S+)/.exec(this.log())?.[1]
        },
        WINE_MS,
      )
    } catch (err) {
      err.message += `\napp.log:\n${this.log()}\nwine:\n${this.process.output()}`
      throw err
    }
    this.origin = new URL(link).origin
    this.link = link
    return link
  }

  // Ends it with every other program of the prefix, and waits until it is gone: a copy
  // still answering would be handed the next start's window.
  async stop() {
    this.wine.stopAll()
    let timer
    const limit = new Promise((_, fail) => {
      timer = setTimeout(() => fail(new Error('the launcher outlived its wineserver')), WINE_MS)
    })
    await Promise.race([this.process.exited, limit]).finally(() => clearTimeout(timer))
  }

  // Follows the one-time link as the window would: the cookie it sets.
  async signInWindow() {
    const res = await fetch(this.link, { redirect: 'manual' })
    if (res.status !== 302) throw new Error(`boot link answered ${res.status}`)
    this.cookie = res.headers.get('set-cookie').split(';')[0]
    return this.cookie
  }

  async request(method, path, body) {
    const res = await fetch(this.origin + path, {
      method,
      headers: { Cookie: this.cookie, 'X-TK': '1', 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const text = await res.text()
    let json = null
    try {
      json = JSON.parse(text)
    } catch {
      // Not JSON: the text is kept.
    }
    return { status: res.status, text, json, headers: res.headers }
  }
}
