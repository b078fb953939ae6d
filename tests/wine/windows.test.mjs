// The Windows executable, as built by scripts/build-windows, run under Wine against a
// real tarnek-server on loopback: what the file is, how it starts and hands off, what
// it finds in a Windows-layout home, how it starts a hand-added program, where it keeps
// the session, and how far it installs itself.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { createServer } from 'node:https'
import { join, resolve } from 'node:path'
import { after, before, describe, test } from 'node:test'

import { Programs, until } from '../browser/harness.mjs'
import { exe, Launcher, probe, versions, Wine, WINE_MS } from './wine.mjs'

// The DLLs a Windows installation has; anything else would have to ship beside the file.
const SYSTEM_DLLS = new Set(
  ['advapi32', 'bcrypt', 'crypt32', 'kernel32', 'msvcrt', 'mswsock', 'ole32', 'shell32', 'user32', 'winhttp', 'ws2_32'].map(
    (n) => `${n}.dll`,
  ),
)

const utf16 = (text) => Buffer.from(text, 'utf16le')

describe('the Windows executable', () => {
  test('is a static x86-64 GUI program with its version, manifest and icon', () => {
    const file = readFileSync(exe)
    assert.equal(file.toString('latin1', 0, 2), 'MZ')
    const pe = file.readUInt32LE(0x3c)
    assert.equal(file.toString('latin1', pe, pe + 4), 'PE\0\0')
    assert.equal(file.readUInt16LE(pe + 4), 0x8664, 'machine: x86-64')
    const optional = pe + 24
    assert.equal(file.readUInt16LE(optional), 0x20b, 'PE32+')
    assert.equal(file.readUInt16LE(optional + 68), 2, 'subsystem: Windows GUI')

    const dump = execFileSync('x86_64-w64-mingw32-objdump', ['-p', exe], { encoding: 'utf8', maxBuffer: 1 << 26 })
    const dlls = [...dump.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toLowerCase())
    assert.ok(dlls.includes('winhttp.dll'), dlls.join(' '))
    assert.deepEqual(
      dlls.filter((d) => !SYSTEM_DLLS.has(d)),
      [],
      'only Windows system DLLs are imported',
    )

    // The version resource's strings are UTF-16.
    const version = readFileSync(join(exe, '..', 'CMakeCache.txt'), 'utf8').match(/^TK_VERSION:STRING=(.*)$/m)[1]
    assert.ok(file.includes(utf16('VS_VERSION_INFO')), 'a version resource')
    assert.ok(file.includes(Buffer.concat([utf16('ProductVersion\0'), utf16(version)])), `product version ${version}`)
    assert.ok(file.includes(Buffer.from('requestedExecutionLevel level="asInvoker"')), 'the manifest')
    assert.ok(file.includes(Buffer.from([0x89, 0x50, 0x4e, 0x47])), 'the icon')
  })
})

describe('under Wine', () => {
  const wine = new Wine()
  const programs = new Programs()
  let server
  let user

  before(async () => {
    await wine.create()
    server = await programs.startServer()
    user = await programs.account('wendy', 'correct horse battery')
  })

  after(async () => {
    wine.stopAll()
    await programs.stop()
  })

  // A launcher on that data folder, signed in to wendy's account, after one scan: the
  // launcher, the scan's answer and the games it found.
  const scanned = async (data) => {
    const app = new Launcher(wine, data)
    await app.start(server)
    await app.signInWindow()
    const login = await app.request('POST', '/api/login', { username: 'wendy', password: 'correct horse battery' })
    assert.equal(login.status, 200, login.text)
    const scan = await app.request('POST', '/local/scan')
    assert.equal(scan.status, 200, scan.text)
    const games = (await app.request('GET', '/local/games')).json
    return { app, scan, games }
  }

  test('starts, signs its window in, and hands a second start over to the first', async () => {
    const app = new Launcher(wine, 'C:\\tk\\start')
    await app.start(server)
    assert.match(app.link, /^http:\/\/127\.0\.0\.1:\d+\/boot\?t=[0-9a-f]{48}$/)
    await app.signInWindow()
    assert.equal((await app.request('GET', '/local/ping')).status, 204)
    const page = await app.request('GET', '/')
    assert.equal(page.status, 200)
    assert.match(page.text, /<meta name="tk-app" content="[^"]+">/)

    // The link worked once.
    assert.equal((await fetch(app.link, { redirect: 'manual' })).status, 403)

    const second = await wine.run(exe, ['--no-install', '--no-window', '--data', app.data])
    assert.equal(second.code, 0, second.output)
    assert.match(app.log(), /already running on http:\/\/127\.0\.0\.1:\d+: its window was asked to open/)
    assert.equal((await app.request('GET', '/local/ping')).status, 204, 'the first copy still runs')

    // The window it opened was given a page in the data folder, never the token: the page
    // is this user's alone, its token signs in once, and then it is gone.
    const folder = wine.host(app.data)
    const signIn = await until(
      'the sign-in page',
      () => readdirSync(folder).find((name) => /^sign-in-[0-9a-f]{16}\.html$/.test(name)),
      WINE_MS,
    )
    const text = readFileSync(join(folder, signIn), 'utf8')
    assert.ok(text.includes(`action="${app.origin}/boot"`), text)
    const token = /name="t" value="([0-9a-f]{48})"/.exec(text)?.[1]
    assert.ok(token, text)
    writeFileSync(wine.host('C:\\tk\\probe.exe'), readFileSync(probe))
    const acl = await wine.run('C:\\tk\\probe.exe', ['--acl', `${app.data}\\${signIn}`])
    assert.equal(acl.code, 0, acl.output)
    const [dacl, sid] = readFileSync(wine.host('C:\\tk\\probe.txt'), 'utf8').split('\n').slice(3)
    // Wine keeps no access list of a file's own: it turns the list into the file's Unix mode
    // (the owner's entry also opens it to the owner's group) and shows that mode as a list,
    // with the system account beside the owner. Nobody else may read it, unlike the log.
    const aces = dacl.match(/\([^)]*\)/g) ?? []
    assert.ok(aces.includes(`(A;;FA;;;${sid})`), dacl)
    assert.deepEqual(aces.filter((ace) => !ace.endsWith(`;${sid})`) && !ace.endsWith(';SY)')), [], dacl)
    assert.equal(statSync(join(folder, signIn)).mode & 0o007, 0)
    assert.notEqual(statSync(join(folder, 'app.log')).mode & 0o007, 0, 'a file made without an access list')
    const boot = await fetch(`${app.origin}/boot`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `t=${token}`,
      redirect: 'manual',
    })
    assert.equal(boot.status, 200)
    assert.match(boot.headers.get('set-cookie') ?? '', /^tk_local=[0-9a-f]{64};/)
    assert.equal(existsSync(join(folder, signIn)), false, 'the page goes once used')
    wine.stopAll()
  })

  test('a bad flag ends with status 2 and the usage in the log', async () => {
    const res = await wine.run(exe, ['--bogus'])
    assert.equal(res.code, 2)
    const log = readFileSync(wine.host(`${wine.appData()}\\Tarnek Launcher\\app.log`), 'utf8')
    assert.match(log, /Usage of TarnekLauncher/)
  })

  test('finds Steam through the registry and Epic under ProgramData, and syncs them', async () => {
    // Steam's own layout: the registry names the folder with forward slashes.
    const steam = 'C:\\Games\\Steam'
    const apps = wine.host(`${steam}\\steamapps`)
    mkdirSync(apps, { recursive: true })
    writeFileSync(
      join(apps, 'libraryfolders.vdf'),
      `"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"C:\\\\Games\\\\Steam"\n\t}\n}\n`,
    )
    for (const [id, name] of [['440', 'Team Fortress 2'], ['620', 'Portal 2']]) {
      writeFileSync(
        join(apps, `appmanifest_${id}.acf`),
        `"AppState"\n{\n\t"appid"\t\t"${id}"\n\t"name"\t\t"${name}"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"${name}"\n}\n`,
      )
      mkdirSync(join(apps, 'common', name), { recursive: true })
    }
    const reg = await wine.reg(['add', 'HKCU\\Software\\Valve\\Steam', '/v', 'SteamPath', '/t', 'REG_SZ', '/d', 'c:/games/steam', '/f'])
    assert.equal(reg.code, 0, reg.output)

    const epic = wine.host('C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests')
    mkdirSync(epic, { recursive: true })
    mkdirSync(wine.host('C:\\Epic Games\\Fortnite'), { recursive: true })
    writeFileSync(
      join(epic, 'fortnite.item'),
      JSON.stringify({
        DisplayName: 'Fortnite',
        AppName: 'Fortnite',
        CatalogNamespace: 'fn',
        CatalogItemId: '4fe75bbc5a674f4f9b356b5c90567da5',
        InstallLocation: 'C:\\Epic Games\\Fortnite',
        InstallSize: 1000,
        AppCategories: ['public', 'games', 'applications'],
      }),
    )

    const { scan, games } = await scanned('C:\\tk\\scan')
    assert.equal(scan.json.ok, true, scan.text)

    const titles = games.map((g) => g.title).sort()
    assert.deepEqual(titles, ['Fortnite', 'Portal 2', 'Team Fortress 2'])
    // Installed means the game's folder was found by joining Windows paths.
    assert.ok(games.every((g) => g.installed), JSON.stringify(games))

    // The sync reached the account server.
    const library = await programs.call('GET', '/api/library', { cookie: user })
    assert.equal(library.status, 200)
    const synced = JSON.stringify(library.json)
    for (const title of titles) assert.ok(synced.includes(title), `${title} in the account's library`)
    wine.stopAll()
  })

  test('finds GOG, the EA app and Ubisoft Connect through their registry keys, starts and shows each', async () => {
    const reg = async (...args) => {
      const r = await wine.reg(['add', ...args, '/f'])
      assert.equal(r.code, 0, r.output)
    }
    const withProbe = (folder) => {
      mkdirSync(wine.host(folder), { recursive: true })
      writeFileSync(wine.host(`${folder}\\probe.exe`), readFileSync(probe))
    }
    // A store's address handler: the probe, given the address.
    const handler = async (scheme, folder) => {
      withProbe(folder)
      await reg(`HKLM\\Software\\Classes\\${scheme}`, '/v', 'URL Protocol', '/t', 'REG_SZ')
      await reg(`HKLM\\Software\\Classes\\${scheme}\\shell\\open\\command`, '/ve', '/t', 'REG_SZ', '/d', `"${folder}\\probe.exe" "%1"`)
    }

    // GOG, installed without Galaxy (in the 32-bit view): its play task starts the game.
    const gog = 'C:\\GOG Games\\Probe Quest'
    withProbe(gog)
    writeFileSync(
      wine.host(`${gog}\\goggame-1207658924.info`),
      JSON.stringify({
        name: 'Probe Quest',
        gameId: '1207658924',
        rootGameId: '1207658924',
        playTasks: [{ isPrimary: true, type: 'FileTask', path: 'probe.exe', arguments: '-gog "two words"' }],
      }),
    )
    const gogKey = 'HKLM\\Software\\GOG.com\\Games\\1207658924'
    await reg(gogKey, '/v', 'gameName', '/t', 'REG_SZ', '/d', 'Probe Quest', '/reg:32')
    await reg(gogKey, '/v', 'path', '/t', 'REG_SZ', '/d', gog, '/reg:32')

    // The EA app: a game folder named by the registry, its installerdata.xml in UTF-16.
    const ea = 'C:\\Games\\Probe Racing'
    mkdirSync(wine.host(`${ea}\\__Installer`), { recursive: true })
    writeFileSync(
      wine.host(`${ea}\\__Installer\\installerdata.xml`),
      Buffer.concat([
        Buffer.from([0xff, 0xfe]),
        utf16('<DiPManifest><contentIDs><contentID>Origin.OFR.50.0001</contentID></contentIDs>' +
          '<gameTitles><gameTitle locale="en_US">Probe Racing</gameTitle></gameTitles></DiPManifest>'),
      ]),
    )
    await reg('HKCU\\Software\\Electronic Arts\\EA Desktop', '/v', 'InstallSuccessful', '/t', 'REG_SZ', '/d', 'true')
    await reg('HKLM\\Software\\EA Games\\Probe Racing', '/v', 'Install Dir', '/t', 'REG_SZ', '/d', `${ea}\\`)
    await handler('origin2', 'C:\\Stores\\EA')

    // Ubisoft Connect: an install without a product cache is titled by its folder.
    mkdirSync(wine.host('C:\\Games\\Probe Cry'), { recursive: true })
    await reg('HKLM\\Software\\Ubisoft\\Launcher', '/v', 'InstallDir', '/t', 'REG_SZ', '/d', 'C:\\Stores\\Ubisoft\\', '/reg:32')
    await reg('HKLM\\Software\\Ubisoft\\Launcher\\Installs\\635', '/v', 'InstallDir', '/t', 'REG_SZ', '/d', 'C:/Games/Probe Cry/', '/reg:32')
    await handler('uplay', 'C:\\Stores\\Ubisoft')

    const { app, games } = await scanned('C:\\tk\\stores')
    const stores = games.filter((g) => ['gog', 'ea', 'ubisoft'].includes(g.source))
    assert.deepEqual(
      stores.map((g) => [g.gid, g.title, g.installed]).sort(),
      [
        ['ea:Origin.OFR.50.0001', 'Probe Racing', true],
        ['gog:1207658924', 'Probe Quest', true],
        ['ubisoft:635', 'Probe Cry', true],
      ],
    )
    const started = [
      ['gog:1207658924', gog, [gog, '-gog', 'two words']],
      ['ea:Origin.OFR.50.0001', 'C:\\Stores\\EA', ['origin2://game/launch?offerIds=Origin.OFR.50.0001']],
      ['ubisoft:635', 'C:\\Stores\\Ubisoft', ['uplay://launch/635/0']],
    ]
    for (const [gid, folder, want] of started) {
      const res = await app.request('POST', '/local/launch', { gid })
      assert.equal(res.status, 200, `${gid}: ${res.text}`)
      const report = wine.host(`${folder}\\probe.txt`)
      const lines = await until(`${gid} to start`, () => existsSync(report) && readFileSync(report, 'utf8'), WINE_MS)
      // The game's own folder and arguments; an address comes as the handler's argument.
      const got = lines.split('\n').filter(Boolean)
      assert.deepEqual(gid.startsWith('gog') ? got : got.slice(1), want)
    }

    // The account's library shows them by title.
    const library = JSON.stringify((await programs.call('GET', '/api/library', { cookie: user })).json)
    for (const title of ['Probe Quest', 'Probe Racing', 'Probe Cry']) assert.ok(library.includes(title), title)
    wine.stopAll()
  })

  test('finds an Xbox game from the .GamingRoot of a second drive and starts it through explorer.exe', async () => {
    // Drive D: is a folder of the host, as a second disk is to Wine.
    const disk = join(wine.prefix, '..', 'wine-drive-d')
    rmSync(disk, { recursive: true, force: true })
    const link = join(wine.prefix, 'dosdevices', 'd:')
    rmSync(link, { force: true })
    symlinkSync(disk, link)
    const names = ['XboxGames'].map((n) => Buffer.concat([utf16(n), Buffer.alloc(2)]))
    const count = Buffer.alloc(4)
    count.writeUInt32LE(names.length)
    mkdirSync(disk, { recursive: true })
    writeFileSync(join(disk, '.GamingRoot'), Buffer.concat([Buffer.from('RGBX'), count, ...names]))
    const content = join(disk, 'XboxGames', 'Probe Arena', 'Content')
    mkdirSync(content, { recursive: true })
    writeFileSync(
      join(content, 'appxmanifest.xml'),
      '<Package><Identity Name="Microsoft.ProbeArena" Publisher="CN=Microsoft Corporation, O=Microsoft Corporation, ' +
        'L=Redmond, S=Washington, C=US"/><Properties><DisplayName>ms-resource:Title</DisplayName></Properties>' +
        '<Applications><Application Id="Game"/></Applications></Package>',
    )
    writeFileSync(join(content, 'MicrosoftGame.config'), '<Game><ShellVisuals DefaultDisplayName="Probe Arena"/></Game>')

    const { app, games } = await scanned('C:\\tk\\xbox')
    const family = 'Microsoft.ProbeArena_8wekyb3d8bbwe'
    assert.deepEqual(
      games.filter((g) => g.source === 'xbox').map((g) => [g.gid, g.title, g.installed]),
      [[`xbox:${family}`, 'Probe Arena', true]],
    )

    // Windows' own explorer.exe, for this one start only, is the probe: it records the
    // argument the game is started with.
    const explorer = wine.host('C:\\windows\\explorer.exe')
    const kept = readFileSync(explorer)
    const report = wine.host('C:\\windows\\probe.txt')
    rmSync(report, { force: true })
    writeFileSync(explorer, readFileSync(probe))
    try {
      const res = await app.request('POST', '/local/launch', { gid: `xbox:${family}` })
      assert.equal(res.status, 200, res.text)
      const lines = await until('the Xbox game to start', () => existsSync(report) && readFileSync(report, 'utf8'), WINE_MS)
      assert.deepEqual(lines.split('\n').filter(Boolean).slice(1), [`shell:AppsFolder\\${family}!Game`])
    } finally {
      wine.stopAll()
      writeFileSync(explorer, kept)
      rmSync(link, { force: true })
    }
    const library = JSON.stringify((await programs.call('GET', '/api/library', { cookie: user })).json)
    assert.ok(library.includes('Probe Arena'))
  })

  test('starts a hand-added program with its arguments in its folder', async () => {
    const folder = 'C:\\Games\\Probe Game'
    mkdirSync(wine.host(folder), { recursive: true })
    writeFileSync(wine.host(`${folder}\\probe.exe`), readFileSync(probe))

    const app = new Launcher(wine, 'C:\\tk\\custom')
    await app.start(server)
    await app.signInWindow()
    const added = await app.request('POST', '/local/custom', {
      title: 'Probe Game',
      path: `${folder}\\probe.exe`,
      args: '-windowed "two words"',
    })
    assert.equal(added.status, 200, added.text)
    const started = await app.request('POST', '/local/launch', { gid: added.json.gid })
    assert.equal(started.status, 200, started.text)

    const report = wine.host(`${folder}\\probe.txt`)
    const lines = await until('the program to start', () => existsSync(report) && readFileSync(report, 'utf8'), WINE_MS)
    assert.deepEqual(lines.split('\n').slice(0, 3), [folder, '-windowed', 'two words'])
    wine.stopAll()
  })

  test('watches a game it started and records its session', async () => {
    // A 64-bit stand-in game that runs for 75 s from its own folder.
    const folder = 'C:\\Games\\Long Game'
    mkdirSync(wine.host(folder), { recursive: true })
    writeFileSync(wine.host(`${folder}\\long.exe`), readFileSync(probe))
    const app = new Launcher(wine, 'C:\\tk\\play')
    await app.start(server)
    await app.signInWindow()
    const added = await app.request('POST', '/local/custom', { title: 'Long Game', path: `${folder}\\long.exe`, args: '--run-for 75' })
    assert.equal(added.status, 200, added.text)
    const launched = Math.floor(Date.now() / 1000)
    assert.equal((await app.request('POST', '/local/launch', { gid: added.json.gid })).status, 200)

    // Found through the process snapshot within a look or two.
    const playing = await until('the game to be seen', async () => (await app.request('GET', '/local/playing')).json?.playing?.[0], WINE_MS)
    assert.equal(playing.gid, added.json.gid)
    assert.ok(playing.since >= launched - 1 && playing.since <= launched + 30, `${playing.since - launched} s after the launch`)
    // The window isn't signed in to the account: the finished session waits in the queue.
    const queue = join(wine.host('C:\\tk\\play'), 'play-queue.json')
    const queued = await until('the session to end', () => existsSync(queue) && JSON.parse(readFileSync(queue, 'utf8'))[0], 150000)
    assert.equal(queued.gid, added.json.gid)
    assert.equal(queued.start, playing.since)
    const length = queued.end - queued.start
    assert.ok(length >= 65 && length <= 80, `a session of ${length} s`)
    assert.deepEqual((await app.request('GET', '/local/playing')).json, { playing: [] })
    wine.stopAll()
  })

  test('reads, starts and shows games in folders whose names are not ASCII', async () => {
    // A French, a Japanese and a Russian PC: Steam libraries, an Epic game, a Prism
    // instance, a hand-added program and the data folder itself under such names.
    const steam = 'C:\\Games\\Steam Intl'
    const libraries = [steam, 'C:\\Jeux Vidéo\\SteamLibrary', 'C:\\ゲーム\\Lib3']
    const vdfPath = (p) => p.replaceAll('\\', '\\\\')
    const entries = libraries.map((p, i) => `\t"${i}"\n\t{\n\t\t"path"\t\t"${vdfPath(p)}"\n\t}\n`).join('')
    mkdirSync(wine.host(`${steam}\\steamapps`), { recursive: true })
    writeFileSync(wine.host(`${steam}\\steamapps\\libraryfolders.vdf`), `"libraryfolders"\n{\n${entries}}\n`)
    const steamGames = [
      [libraries[1], '1000', 'Les Deux Tours', 'Deux Tours'],
      [libraries[2], '1001', '大神 絶景版', '大神'],
    ]
    for (const [library, id, name, dir] of steamGames) {
      const apps = wine.host(`${library}\\steamapps`)
      mkdirSync(join(apps, 'common', dir), { recursive: true })
      writeFileSync(
        join(apps, `appmanifest_${id}.acf`),
        `"AppState"\n{\n\t"appid"\t\t"${id}"\n\t"name"\t\t"${name}"\n\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"${dir}"\n}\n`,
      )
    }
    const reg = await wine.reg(['add', 'HKCU\\Software\\Valve\\Steam', '/v', 'SteamPath', '/t', 'REG_SZ', '/d', 'c:/games/steam intl', '/f'])
    assert.equal(reg.code, 0, reg.output)

    const celeste = 'C:\\Jeux Vidéo\\Epic\\Célèste'
    mkdirSync(wine.host(celeste), { recursive: true })
    const manifests = wine.host('C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests')
    mkdirSync(manifests, { recursive: true })
    writeFileSync(
      join(manifests, 'celeste.item'),
      JSON.stringify({
        DisplayName: 'Célèste',
        AppName: 'Salt',
        CatalogNamespace: 'salt',
        CatalogItemId: '0a1b2c3d4e5f60718293a4b5c6d7e8f9',
        InstallLocation: celeste,
        InstallSize: 1000,
        AppCategories: ['public', 'games', 'applications'],
      }),
    )

    // Prism keeps its instances where its settings say; its program is the probe, which
    // writes down the instance name it was asked to launch.
    const prismData = wine.host(`${wine.appData()}\\PrismLauncher`)
    mkdirSync(prismData, { recursive: true })
    writeFileSync(join(prismData, 'prismlauncher.cfg'), 'InstanceDir=C:\\Игры\\Экземпляры\n')
    const instance = wine.host('C:\\Игры\\Экземпляры\\Мир Ремесла')
    mkdirSync(instance, { recursive: true })
    writeFileSync(join(instance, 'instance.cfg'), 'name=Мир Ремесла\nlastLaunchTime=1700000000000\n')
    const prismProgram = `${wine.localAppData()}\\Programs\\PrismLauncher`
    mkdirSync(wine.host(prismProgram), { recursive: true })
    writeFileSync(wine.host(`${prismProgram}\\prismlauncher.exe`), readFileSync(probe))

    const { app, games } = await scanned('C:\\tk\\données Йо')
    const found = Object.fromEntries(games.map((g) => [g.title, g]))
    for (const title of ['Les Deux Tours', '大神 絶景版', 'Célèste', 'Мир Ремесла']) {
      assert.ok(found[title], `${title} among ${games.map((g) => g.title).join(', ')}`)
      assert.equal(found[title].installed, true, JSON.stringify(found[title]))
    }

    // Play of the Prism instance starts Prism with the instance's own name.
    const prismReport = wine.host(`${prismProgram}\\probe.txt`)
    const played = await app.request('POST', '/local/launch', { gid: found['Мир Ремесла'].gid })
    assert.equal(played.status, 200, played.text)
    const prismLines = await until('Prism to start', () => existsSync(prismReport) && readFileSync(prismReport, 'utf8'), WINE_MS)
    assert.deepEqual(prismLines.split('\n').slice(1, 3), ['--launch', 'Мир Ремесла'])

    // A program added by hand from such a folder starts in it.
    const folder = 'C:\\Jeux Vidéo\\ゲーム'
    mkdirSync(wine.host(folder), { recursive: true })
    writeFileSync(wine.host(`${folder}\\jeu.exe`), readFileSync(probe))
    const added = await app.request('POST', '/local/custom', { title: 'Jeu à moi', path: `${folder}\\jeu.exe`, args: 'élan' })
    assert.equal(added.status, 200, added.text)
    const started = await app.request('POST', '/local/launch', { gid: added.json.gid })
    assert.equal(started.status, 200, started.text)
    const report = wine.host(`${folder}\\probe.txt`)
    const lines = await until('the program to start', () => existsSync(report) && readFileSync(report, 'utf8'), WINE_MS)
    assert.deepEqual(lines.split('\n').slice(0, 2), [folder, 'élan'])

    // The account's library has them under their names, and the settings kept the program.
    const library = JSON.stringify((await programs.call('GET', '/api/library', { cookie: user })).json)
    for (const title of ['Les Deux Tours', '大神 絶景版', 'Célèste', 'Мир Ремесла']) assert.ok(library.includes(title), title)
    const config = JSON.parse(readFileSync(join(wine.host(app.data), 'config.json'), 'utf8'))
    assert.deepEqual(config.custom.map((c) => [c.title, c.path]), [['Jeu à moi', `${folder}\\jeu.exe`]])
    wine.stopAll()
  })

  test('refuses an account server whose certificate the system does not trust', async () => {
    // A TLS server with a self-signed certificate: WinHTTP checks it against the
    // system's store and must not send it a single request.
    const dir = mkdtempSync(join(tmpdir(), 'tk-tls-'))
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '1',
      '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem')],
    { stdio: 'ignore' })
    let asked = 0
    const tls = createServer({ key: readFileSync(join(dir, 'key.pem')), cert: readFileSync(join(dir, 'cert.pem')) }, (req, res) => {
      asked++
      res.end('{}')
    })
    let connections = 0
    tls.on('connection', () => connections++)
    await new Promise((ready) => tls.listen(0, '127.0.0.1', ready))
    try {
      const app = new Launcher(wine, 'C:\\tk\\tls')
      await app.start(`https://127.0.0.1:${tls.address().port}`)
      await app.signInWindow()
      const info = await app.request('GET', '/api/info')
      assert.equal(info.status, 502, info.text)
      assert.ok(connections > 0, 'the program did connect')
      assert.equal(asked, 0, 'no request reached the untrusted server')
    } finally {
      tls.close()
      wine.stopAll()
    }
  })

  test('keeps the session with DPAPI and reads it back after a restart', async () => {
    const app = new Launcher(wine, 'C:\\tk\\session')
    await app.start(server)
    await app.signInWindow()
    const login = await app.request('POST', '/api/login', { username: 'wendy', password: 'correct horse battery' })
    assert.equal(login.status, 200, login.text)
    assert.equal(login.headers.get('set-cookie'), null, 'the session stays in the program')

    // A sealed blob, not the token: DPAPI's output is binary.
    const sealed = readFileSync(wine.host(`${app.data}\\session.dat`))
    assert.ok(sealed.length >= 32)
    assert.ok(sealed.some((b) => b < 0x20 || b > 0x7e), 'not text')

    await app.stop()
    await app.start(server)
    await app.signInWindow()
    const me = await app.request('GET', '/api/me')
    assert.equal(me.status, 200, me.text)
    assert.equal(me.json.user.username, 'wendy')
    wine.stopAll()
  })

  test('installs itself under LOCALAPPDATA and reports the shortcuts it could not make', async () => {
    const first = new Launcher(wine, 'C:\\tk\\install')
    mkdirSync(wine.host(first.data), { recursive: true })
    const res = await wine.run(exe, ['--no-window', '--data', first.data])
    assert.equal(res.code, 0, res.output)
    const installed = wine.host(`${wine.localAppData()}\\Programs\\Tarnek Launcher\\TarnekLauncher.exe`)
    assert.ok(existsSync(installed), 'the copy is in place')
    assert.deepEqual(readFileSync(installed), readFileSync(exe))
    // Wine has no PowerShell, which makes the shortcuts: that is said, not hidden.
    assert.match(first.log(), /shortcut .*Tarnek Launcher\.lnk: /)
    // The installed copy runs from its new place, on the default data folder.
    const copy = new Launcher(wine, `${wine.appData()}\\Tarnek Launcher`)
    await until('the installed copy', () => /Tarnek Launcher \S+ on http:\/\/127\.0\.0\.1:\d+/.test(copy.log()), WINE_MS)
    wine.stopAll()
  })

  test('updates itself to a newer build: swaps the running executable and starts the new one', async () => {
    const root = resolve(new URL('../..', import.meta.url).pathname)
    const older = readFileSync(versions.older)
    const newer = versions.newer
    const publisher = new Programs()
    try {
      const testKey = readFileSync(join(root, 'tests', 'CMakeLists.txt'), 'utf8').match(/TK_TEST_RELEASE_KEY "([^"]+)"/)[1]
      const releaseServer = await publisher.startServer(['--release-key', testKey])
      const admin = await publisher.account('root', 'correct horse battery')
      const out = mkdtempSync(join(tmpdir(), 'tk-release-'))
      execFileSync(join(root, 'tools', 'release.sh'), ['sign', join(root, 'tests', 'fixtures', 'release-test.pem'), newer, '1.0.3', 'Faster scans', out])
      const form = new FormData()
      form.append('manifest', new Blob([readFileSync(join(out, 'release.json'))]), 'release.json')
      form.append('sig', new Blob([readFileSync(join(out, 'release.json.sig'))]), 'release.json.sig')
      form.append('exe', new Blob([readFileSync(newer)]), 'TarnekLauncher.exe')
      const published = await fetch(`${releaseServer}/api/admin/update`, {
        method: 'POST',
        headers: { Cookie: admin, 'X-TK': '1' },
        body: form,
      })
      assert.equal(published.status, 200, await published.text())

      const installed = 'C:\\Apps\\Tarnek Launcher\\TarnekLauncher.exe'
      mkdirSync(wine.host('C:\\Apps\\Tarnek Launcher'), { recursive: true })
      writeFileSync(wine.host(installed), older)
      const app = new Launcher(wine, 'C:\\tk\\update', installed)
      await app.start(releaseServer)
      assert.match(app.log(), /Tarnek Launcher 1\.0\.2 on/)
      await app.signInWindow()
      const offer = await app.request('GET', '/local/update')
      assert.equal(offer.status, 200, offer.text)
      assert.equal(offer.json.version, '1.0.3', offer.text)
      assert.equal(offer.json.available, true, offer.text)

      const res = await app.request('POST', '/local/update')
      assert.equal(res.status, 200, res.text)
      // The old copy ends and the new one starts in its place, with the same flags.
      await until('the new version', () => /Tarnek Launcher 1\.0\.3 on/.test(app.log()), WINE_MS)
      assert.deepEqual(readFileSync(wine.host(installed)), readFileSync(newer))
      // The old executable, renamed while it ran, is cleaned up by the new one.
      await until('the old file to go', () => !existsSync(wine.host(`${installed}.old`)), WINE_MS)
    } finally {
      wine.stopAll()
      await publisher.stop()
    }
  })
})
