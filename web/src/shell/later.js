import { lazy } from 'react'

// A component of the page that is loaded when it is first drawn: the export `name` of the
// module that `load` imports. When its file can't be fetched (the site was updated since
// the page loaded, and the old files are gone), the page loads again, once.
export function later(load, name) {
  return lazy(() =>
    load().then(
      (m) => ({ default: m[name] }),
      (err) => {
        const mark = `reloaded:${window.location.pathname}`
        if (sessionStorage.getItem(mark)) throw err
        sessionStorage.setItem(mark, '1')
        window.location.reload()
        return new Promise(() => {})
      },
    ),
  )
}
