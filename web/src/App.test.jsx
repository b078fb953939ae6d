import { afterEach, describe, expect, it } from 'vitest'
import { cleanup, render, screen } from '@testing-library/react'
import { appVersion } from './inApp.js'

afterEach(() => {
  cleanup()
  document.head.querySelectorAll('meta[name="tk-app"]').forEach((m) => m.remove())
})

describe('in-app marker', () => {
  it('is absent on the website', () => {
    expect(appVersion()).toBeNull()
  })
  it('carries the program version inside the program', () => {
    const meta = document.createElement('meta')
    meta.name = 'tk-app'
    meta.content = '1.0.2'
    document.head.prepend(meta)
    expect(appVersion()).toBe('1.0.2')
  })
})

describe('App', () => {
  it('renders the product name', async () => {
    const { default: App } = await import('./App.jsx')
    render(<App />)
    expect(screen.getByRole('heading').textContent).toBe('Tarnek Launcher')
  })
})
