// Makes the pictures Steam shows for the program once it is added to Steam's library
// (web/public/steam/): the portrait and wide covers, the hero banner behind the game's
// page, the logo drawn over it and the icon, from the web icon's mark. Chromium draws
// them; run again after the mark changes:
//   node tools/make-steam-art.mjs web/public/steam
import { createRequire } from 'node:module'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

const require = createRequire(new URL('../web/package.json', import.meta.url))
const { chromium } = require('playwright-core')

const [outDir] = process.argv.slice(2)
if (!outDir) {
  console.error('usage: make-steam-art.mjs OUTDIR')
  process.exit(2)
}

const mark = (size) =>
  `<div style="width:${size}px;height:${size}px;border-radius:${size / 4}px;background:#fff;color:#0b0d10;display:flex;` +
  `align-items:center;justify-content:center;font:800 ${size * 0.41}px 'Segoe UI',Arial,sans-serif">TL</div>`
const name = (size) => `<div style="font:800 ${size}px 'Segoe UI',Arial,sans-serif;color:#fff">Tarnek Launcher</div>`
// Flat colours keep the pictures small: they are built into the program.
const backdrop = 'background:#161a22'
const column = 'display:flex;flex-direction:column;align-items:center;justify-content:center'
const row = 'display:flex;align-items:center;justify-content:center'

// Steam's sizes: portrait 600×900, wide 920×430, hero 1920×620, logo 1280×720 (drawn
// over the hero, so with nothing behind it), icon 256×256.
const PICTURES = [
  { file: 'portrait.png', w: 600, h: 900, body: `<div style="${backdrop};${column};gap:56px;height:100%">${mark(260)}${name(52)}</div>` },
  { file: 'wide.png', w: 920, h: 430, body: `<div style="${backdrop};${row};gap:40px;height:100%">${mark(180)}${name(56)}</div>` },
  { file: 'hero.png', w: 1920, h: 620, body: `<div style="${backdrop};height:100%"></div>` },
  { file: 'logo.png', w: 1280, h: 720, transparent: true, body: `<div style="${row};gap:48px;height:100%">${mark(240)}${name(96)}</div>` },
  { file: 'icon.png', w: 256, h: 256, transparent: true, body: mark(256) },
]

const browser = await chromium.launch({
  executablePath: process.env.TK_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})
try {
  mkdirSync(outDir, { recursive: true })
  const page = await browser.newPage()
  for (const p of PICTURES) {
    await page.setViewportSize({ width: p.w, height: p.h })
    await page.setContent(`<style>html,body{margin:0;height:100%;background:transparent}</style>${p.body}`)
    writeFileSync(join(outDir, p.file), await page.screenshot({ omitBackground: Boolean(p.transparent), type: 'png' }))
  }
} finally {
  await browser.close()
}
