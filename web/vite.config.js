import { createHash } from 'node:crypto'
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { extname, resolve } from 'node:path'
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'

// The landing page (home/) is plain files that the account server shows as they are. Its
// styles and script get the digest of their bytes in their names, as the build's own
// files do, so that browsers may keep them for a year: a new release names new files.
const landingPage = {
  name: 'landing-page',
  apply: 'build',
  writeBundle(options) {
    const from = resolve(import.meta.dirname, 'home')
    const to = resolve(options.dir, 'home')
    mkdirSync(to, { recursive: true })
    let page = readFileSync(resolve(from, 'index.html'), 'utf8')
    for (const name of readdirSync(from)) {
      if (name === 'index.html') continue
      const bytes = readFileSync(resolve(from, name))
      const digest = createHash('sha256').update(bytes).digest('base64url').slice(0, 8)
      const ext = extname(name)
      const hashed = `${name.slice(0, -ext.length)}-${digest}${ext}`
      writeFileSync(resolve(to, hashed), bytes)
      page = page.replaceAll(`/home/${name}"`, `/home/${hashed}"`)
    }
    writeFileSync(resolve(to, 'index.html'), page)
  },
}

export default defineConfig({
  plugins: [react(), landingPage],
  build: { outDir: 'dist', emptyOutDir: true, assetsDir: 'assets' },
  test: { environment: 'jsdom', env: { TZ: 'UTC' } },
})
