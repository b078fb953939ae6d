// Makes the Windows program's icon from the web icon (web/public/icon.svg): Chromium
// draws the mark at each size Windows asks for, and the PNG pictures go into one .ico
// file (Windows reads PNG entries in icons since Vista).
//   node tools/make-icon.mjs web/public/icon.svg out.ico
import { createRequire } from 'node:module'
import { readFileSync, writeFileSync } from 'node:fs'

const require = createRequire(new URL('../web/package.json', import.meta.url))
const { chromium } = require('playwright-core')

const [svgPath, outPath] = process.argv.slice(2)
if (!svgPath || !outPath) {
  console.error('usage: make-icon.mjs icon.svg out.ico')
  process.exit(2)
}
const svg = readFileSync(svgPath, 'utf8')
const SIZES = [16, 24, 32, 48, 64, 256]

const browser = await chromium.launch({
  executablePath: process.env.TK_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
})
const pictures = []
try {
  const page = await browser.newPage()
  for (const size of SIZES) {
    await page.setViewportSize({ width: size, height: size })
    const sized = svg.replace(/width="\d+" height="\d+"/, `width="${size}" height="${size}"`)
    await page.setContent(`<style>html,body{margin:0;background:transparent}svg{display:block}</style>${sized}`)
    pictures.push(await page.screenshot({ omitBackground: true, type: 'png' }))
  }
} finally {
  await browser.close()
}

// ICONDIR, one ICONDIRENTRY per picture, then the pictures.
const head = Buffer.alloc(6 + 16 * pictures.length)
head.writeUInt16LE(0, 0)
head.writeUInt16LE(1, 2)
head.writeUInt16LE(pictures.length, 4)
let offset = head.length
pictures.forEach((png, i) => {
  const at = 6 + 16 * i
  const size = SIZES[i] >= 256 ? 0 : SIZES[i]
  head.writeUInt8(size, at)
  head.writeUInt8(size, at + 1)
  head.writeUInt16LE(1, at + 4)
  head.writeUInt16LE(32, at + 6)
  head.writeUInt32LE(png.length, at + 8)
  head.writeUInt32LE(offset, at + 12)
  offset += png.length
})
writeFileSync(outPath, Buffer.concat([head, ...pictures]))
