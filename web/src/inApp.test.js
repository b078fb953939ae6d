import { afterEach, expect, it } from 'vitest'
import { appVersion } from './inApp.js'

afterEach(() => document.head.querySelectorAll('meta[name="tk-app"]').forEach((m) => m.remove()))

it('reads the program’s marker, and nothing on the website', () => {
  expect(appVersion()).toBeNull()
  const meta = document.createElement('meta')
  meta.name = 'tk-app'
  meta.content = '1.0.2'
  document.head.prepend(meta)
  expect(appVersion()).toBe('1.0.2')
})
