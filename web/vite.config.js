import { cpSync } from 'node:fs'
import { resolve } from 'node:path'
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'

// The landing page (home/) is plain files that the account server shows as they are.
const landingPage = {
  name: 'landing-page',
  apply: 'build',
  writeBundle(options) {
    cpSync(resolve(import.meta.dirname, 'home'), resolve(options.dir, 'home'), { recursive: true })
  },
}

export default defineConfig({
  plugins: [react(), landingPage],
  build: { outDir: 'dist', emptyOutDir: true, assetsDir: 'assets' },
  test: { environment: 'jsdom' },
})
